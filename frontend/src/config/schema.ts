import { z } from "zod";

// The back end writes an absent profile option as null; both mean "not set".
const optionalText = z
  .string()
  .min(1)
  .nullish()
  .transform((v) => v ?? undefined);
const optionalBool = z
  .boolean()
  .nullish()
  .transform((v) => v ?? undefined);

export const profileSchema = z
  .object({
    name: z.string().min(1),
    command: z.string().min(1),
    args: z.array(z.string()).default([]),
    colorScheme: optionalText,
    blocksEnabled: optionalBool,
  })
  // An unset option is no key at all, so a profile sent back never carries it.
  .transform(({ colorScheme, blocksEnabled, ...rest }) => ({
    ...rest,
    ...(colorScheme === undefined ? {} : { colorScheme }),
    ...(blocksEnabled === undefined ? {} : { blocksEnabled }),
  }));

export const DEFAULT_HISTORY_EXCLUDE = String.raw`(?i)(api.?key|token|password|passphrase|secret)=\S+`;

export const configSchema = z.object({
  configVersion: z.literal(1),
  theme: z.enum(["dark", "light", "system"]),
  colorScheme: z.string().min(1),
  fontFamily: z.string().min(1),
  fontSize: z.number().min(6).max(72),
  lineHeight: z.number().min(1).max(3),
  scrollback: z.number().int().min(100).max(1_000_000),
  copyOnSelect: z.boolean(),
  cursorStyle: z.enum(["block", "bar", "underline"]),
  cursorBlink: z.boolean(),
  restoreSession: z.boolean(),
  animationLevel: z.enum(["off", "reduced", "balanced", "expressive"]),
  quakeHeight: z.number().min(0.2).max(1),
  quakeAutohide: z.boolean(),
  profiles: z.array(profileSchema),
  historyExcludePatterns: z.array(z.string()),
});

export type Profile = {
  name: string;
  command: string;
  args: string[];
  colorScheme?: string;
  blocksEnabled?: boolean;
};
export type AppConfig = Omit<z.infer<typeof configSchema>, "profiles"> & { profiles: Profile[] };

export const DEFAULT_CONFIG: AppConfig = {
  configVersion: 1,
  theme: "dark",
  colorScheme: "one-dark",
  fontFamily: "Cascadia Mono, Cascadia Code, Consolas, monospace",
  fontSize: 14,
  lineHeight: 1.2,
  scrollback: 10000,
  copyOnSelect: true,
  cursorStyle: "block",
  cursorBlink: false,
  restoreSession: true,
  animationLevel: "balanced",
  quakeHeight: 0.45,
  quakeAutohide: true,
  profiles: [],
  historyExcludePatterns: [DEFAULT_HISTORY_EXCLUDE],
};

export type CheckResult = { ok: true; config: AppConfig } | { ok: false; error: string };

/** The page's check of every configuration the back end answers. */
export function checkConfig(value: unknown): CheckResult {
  const parsed = configSchema.safeParse(value);
  if (parsed.success) return { ok: true, config: parsed.data };
  return { ok: false, error: z.prettifyError(parsed.error) };
}
