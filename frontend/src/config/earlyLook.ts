// The configuration's answer leads the page to ask for its colour scheme and
// about its fonts before the first drawing, a round trip while the first tab
// waits. Those questions go out with the start-up ones for the default look:
// a configuration that keeps it finds both answers in, and another asks for
// its own as before.
import { askEarly } from "../shell/startup";
import { fontsQuestion } from "./fonts";
import { DEFAULT_CONFIG } from "./schema";

export function askLookEarly(): void {
  askEarly("theme_load", { name: DEFAULT_CONFIG.colorScheme });
  const fonts = fontsQuestion([DEFAULT_CONFIG.fontFamily]);
  if (fonts) askEarly("fonts_unknown", fonts);
  askEarly("fonts_system_ui");
}

askLookEarly();
