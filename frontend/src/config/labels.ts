import type { AppConfig } from "./schema";

/** Each configuration key as the settings panel labels it; error texts name the field so. */
export const FIELD_LABELS: Record<keyof AppConfig, string> = {
  configVersion: "Config version",
  theme: "Interface theme",
  colorScheme: "Color scheme",
  fontFamily: "Font family",
  fontSize: "Font size",
  lineHeight: "Line height",
  scrollback: "Scrollback",
  copyOnSelect: "Copy on select",
  cursorStyle: "Cursor",
  cursorBlink: "Cursor blink",
  restoreSession: "Restore session",
  animationLevel: "Animation level",
  quakeHeight: "Quake height",
  quakeAutohide: "Hide quake window on blur",
  profiles: "Profiles",
  historyExcludePatterns: "History exclusions",
};
