import { startupAnswer } from "../shell/startup";

// The texts that name an operating-system service or program. The page decides
// them here, and only here, from the platform it runs on; the Windows values
// stay for a Windows build.

export type PlatformKind = "windows" | "linux";

export function detectPlatform(): PlatformKind {
  const ua = typeof navigator === "undefined" ? "" : `${navigator.platform} ${navigator.userAgent}`;
  if (/Win/i.test(ua)) return "windows";
  return "linux";
}

export type PlatformWords = {
  /** The credential store that keeps SSH passwords, passphrases and vault secrets. */
  credentialStore: string;
  /** What the interface theme follows when it follows the operating system. */
  systemTheme: string;
  /** The default shell's title until the back end names it. */
  defaultShell: string;
};

const WORDS: Record<PlatformKind, PlatformWords> = {
  windows: { credentialStore: "Windows Credential Manager", systemTheme: "Windows", defaultShell: "PowerShell" },
  linux: { credentialStore: "the system keyring (Secret Service)", systemTheme: "the system", defaultShell: "Shell" },
};

export const PLATFORM = detectPlatform();
export const WORDS_FOR_PLATFORM: PlatformWords = WORDS[PLATFORM];

// The default shell's title: Windows PowerShell's there; elsewhere the login
// shell's program name, which the back end lists as its first profile.
let shellTitle = WORDS_FOR_PLATFORM.defaultShell;

/** The title of a tab or pane running the default shell. */
export function defaultShellTitle(): string {
  return shellTitle;
}

/** Learns the default shell's name; the page calls it once before opening its first tab. */
export async function learnDefaultShell(kind: PlatformKind = PLATFORM): Promise<void> {
  if (kind === "windows") return;
  try {
    const profiles = await startupAnswer<{ name?: unknown }[]>("get_profiles");
    const name = profiles[0]?.name;
    if (typeof name === "string" && name !== "") shellTitle = name;
  } catch {
    // No back end: the neutral word stays.
  }
}

export function platformWords(kind: PlatformKind = PLATFORM): PlatformWords {
  return WORDS[kind];
}
