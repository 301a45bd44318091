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
};

const WORDS: Record<PlatformKind, PlatformWords> = {
  windows: { credentialStore: "Windows Credential Manager", systemTheme: "Windows" },
  linux: { credentialStore: "the system keyring (Secret Service)", systemTheme: "the system" },
};

export const PLATFORM = detectPlatform();
export const WORDS_FOR_PLATFORM: PlatformWords = WORDS[PLATFORM];

export function platformWords(kind: PlatformKind = PLATFORM): PlatformWords {
  return WORDS[kind];
}
