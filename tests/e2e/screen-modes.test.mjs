// The terminal as programs see it in the real window: the shell is told
// which terminal it runs on, and reverse video turns the whole pane light.
import assert from "node:assert/strict";
import { test } from "node:test";
import { App, waitFor } from "./lib/driver.mjs";
import { activateWindow, typeKeys } from "./lib/devices.mjs";
import { captureScreen, countPixels } from "./lib/screen.mjs";
import { activePaneId, inspect, paneRect, waitForText } from "./lib/page.mjs";

// Brighter than mid-grey: a scheme's foreground, not its background.
const isLight = (r, g, b) => r + g + b > 3 * 128;

test("the shell gets TERM and COLORTERM of this terminal; reverse video turns the pane light and back", async () => {
  // Started by a launcher whose TERM names another terminal.
  const app = await App.launch({ env: { TERM: "dumb", COLORTERM: "" } });
  try {
    await waitFor(() => inspect(app, "return Object.keys(i.sessions.getState().sessions).length === 1"), {
      what: "the first shell",
    });
    const pane = await activePaneId(app);
    await activateWindow(app);
    typeKeys('echo "term=$TERM colour=$COLORTERM"\n');
    await waitForText(app, pane, /^term=xterm-256color colour=truecolor$/m, "the shell's TERM and COLORTERM");

    const rect = await paneRect(app, pane);
    const area = rect.width * rect.height;
    const lightShare = () => countPixels(captureScreen(), rect, isLight) / area;
    assert.ok(lightShare() < 0.1, `a dark pane before reverse video (${lightShare()})`);

    typeKeys("printf '\\033[?5h'\n");
    await waitFor(() => lightShare() > 0.8, { timeout: 10000, interval: 200, what: "the pane light under reverse video", detail: lightShare });
    typeKeys("printf '\\033[?5l'\n");
    await waitFor(() => lightShare() < 0.1, { timeout: 10000, interval: 200, what: "the pane dark again", detail: lightShare });
  } finally {
    await app.close();
  }
});
