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
// The program names of the shells the back end lists.
let listedShells: string[] = [];

// Windows shell names that start the login shell where the system has no such
// program (the back end does so when it starts a pane).
const WINDOWS_SHELLS = ["powershell.exe", "pwsh.exe", "cmd.exe"];

const programName = (command: string) => command.split(/[\\/]/).pop() ?? "";

/** The title of a tab or pane running the default shell. */
export function defaultShellTitle(): string {
  return shellTitle;
}

/** Learns the default shell's name; the page calls it once before opening its first tab. */
export async function learnDefaultShell(kind: PlatformKind = PLATFORM): Promise<void> {
  if (kind === "windows") return;
  try {
    const profiles = await startupAnswer<{ name?: unknown; command?: unknown }[]>("get_profiles");
    const name = profiles[0]?.name;
    if (typeof name === "string" && name !== "") shellTitle = name;
    listedShells = profiles.flatMap((p) => (typeof p.command === "string" ? [programName(p.command)] : []));
  } catch {
    // No back end: the neutral word stays.
  }
}

export function platformWords(kind: PlatformKind = PLATFORM): PlatformWords {
  return WORDS[kind];
}

/**
 * The shell that a history entry names for a pane running `command` (none:
 * the default shell). A Windows build names the pane's command,
 * "powershell.exe" by default; here it is the program the pane runs: the
 * command's file name without ".exe" (which the back end drops when no such
 * file exists), and the login shell for the default or a Windows shell the
 * system does not list.
 */
export function historyShell(command: string | undefined, kind: PlatformKind = PLATFORM): string {
  if (kind === "windows") return command || "powershell.exe";
  const file = command ? programName(command) : "";
  const program = file.replace(/\.exe$/i, "");
  if (!program) return shellTitle;
  if (WINDOWS_SHELLS.includes(file.toLowerCase())) return listedShells.includes(program) ? program : shellTitle;
  return program;
}
