import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useConfigStore } from "../../config/configStore";
import { DEFAULT_CONFIG } from "../../config/schema";
import { DEFAULT_SHORTCUTS, SHORTCUTS_KEY } from "../../config/shortcuts";
import { installBackend, type ScriptedBackend } from "../../testing/backend";
import { jsonReaderError } from "../../testing/json";
import { SettingsPanel } from "./SettingsPanel";

let backend: ScriptedBackend;
let stored: Record<string, unknown>;

beforeEach(async () => {
  // As the back end stores it: an unset profile option written as null.
  stored = {
    ...DEFAULT_CONFIG,
    profiles: [
      { name: "Login shell", command: "bash", args: ["-l"], colorScheme: "dracula", blocksEnabled: null },
      { name: "Zsh", command: "zsh", args: [], colorScheme: null, blocksEnabled: false },
    ],
  };
  backend = installBackend({
    get_config: () => stored,
    themes_list: () => ["dracula", "nord"],
    theme_load: () => ({ background: "#000000", foreground: "#ffffff", cursor: "#ffffff", selection: "#333333", ansi: [] }),
    set_config: ({ partial }) => {
      stored = { ...stored, ...(partial as object) };
      return stored;
    },
    "plugin:event|listen": ({ handler }) => handler,
    "plugin:event|unlisten": () => null,
  });
  await useConfigStore.getState().load();
  render(<SettingsPanel />);
});
afterEach(() => {
  vi.restoreAllMocks();
  cleanup();
  backend.remove();
  localStorage.clear();
});

const sentPartials = () => backend.calls.filter((c) => c.cmd === "set_config").map((c) => c.args.partial as Record<string, unknown>);

describe("profile schemes", () => {
  it("“Use global scheme” sends the profile without a colorScheme key, and the page holds none", async () => {
    fireEvent.click(screen.getByRole("button", { name: "Profiles" }));
    const card = document.querySelector('[data-profile="Login shell"] select') as HTMLSelectElement;
    fireEvent.change(card, { target: { value: "" } });
    await waitFor(() => expect(sentPartials()).toHaveLength(1));
    const [sent] = sentPartials();
    const profiles = sent.profiles as Record<string, unknown>[];
    expect(profiles.map((p) => Object.keys(p))).toEqual([
      ["name", "command", "args"],
      ["name", "command", "args", "blocksEnabled"],
    ]);
    await waitFor(() => expect(useConfigStore.getState().config.profiles[0]).toEqual({ name: "Login shell", command: "bash", args: ["-l"] }));
    expect("colorScheme" in useConfigStore.getState().config.profiles[0]).toBe(false);
    expect(card.value).toBe("");
  });
});

describe("reset category", () => {
  it("on Shortcuts restores the seven defaults and forgets the stored list, without a configuration change", async () => {
    useConfigStore.getState().setShortcut("terminal.new", "Shift");
    expect(localStorage.getItem(SHORTCUTS_KEY)).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Shortcuts" }));
    expect((screen.getByLabelText("New terminal shortcut") as HTMLInputElement).value).toBe("Shift");
    fireEvent.click(screen.getByRole("button", { name: "Reset category" }));
    expect(useConfigStore.getState().shortcuts).toEqual(DEFAULT_SHORTCUTS);
    expect(localStorage.getItem(SHORTCUTS_KEY)).toBeNull();
    expect((screen.getByLabelText("New terminal shortcut") as HTMLInputElement).value).toBe("Ctrl+Shift+T");
    expect(sentPartials()).toEqual([]);
  });
});

describe("cursor blink", () => {
  it("has a visible label", () => {
    fireEvent.click(screen.getByRole("button", { name: "Terminal" }));
    const box = screen.getByRole("checkbox", { name: "Cursor blink" });
    expect(box.closest("label")?.textContent).toBe("Cursor blink");
  });
});

describe("export notice", () => {
  it("names the file where the window shell saved the download", async () => {
    const offered = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Advanced" }));
    fireEvent.click(screen.getByRole("button", { name: "Export JSON" }));
    await waitFor(() => expect(offered).toHaveBeenCalled());
    // Listening started before the download was offered.
    expect(backend.calls.filter((c) => c.cmd === "plugin:event|listen")).toHaveLength(2);
    backend.emit("download:saved", { path: "/home/me/Downloads/ulvaro-config (1).json" });
    expect(await screen.findByText("Saved /home/me/Downloads/ulvaro-config (1).json")).toHaveProperty("className", "settings-notice");
    await waitFor(() => expect(backend.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toHaveLength(2));
  });
});

// The scripted theme_load answers no palette, which the load before each test reports.
const withoutLoadError = () => beforeEach(() => void act(() => useConfigStore.setState({ error: null })));

describe("theme import errors", () => {
  withoutLoadError();
  const chooseFile = (file: File) => {
    const input = screen.getByLabelText("Import terminal theme") as HTMLInputElement;
    fireEvent.change(input, { target: { files: [file] } });
  };

  it("shows the reader's text for a truncated file, and a later good import clears it", async () => {
    const cut = '{"name": "Cut", "red": "#aa';
    backend.on("theme_save", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Appearance" }));
    chooseFile(new File([cut], "cut.json"));
    const block = await screen.findByRole("alert");
    expect(block.querySelector("strong")?.textContent).toBe("Theme file was not imported");
    expect(block.textContent).toBe(`Theme file was not imported${jsonReaderError(cut)}`);
    expect(backend.calls.some((c) => c.cmd === "theme_save")).toBe(false);

    chooseFile(new File([JSON.stringify({ name: "Whole" })], "whole.json"));
    expect(await screen.findByText("Imported “Whole” as whole")).toBeTruthy();
    expect(screen.queryByText("Theme file was not imported")).toBeNull();
  });

  it("shows the back end's refusal of the save unchanged", async () => {
    backend.on("theme_save", () => {
      throw "theme name must not start with a dot";
    });
    fireEvent.click(screen.getByRole("button", { name: "Appearance" }));
    chooseFile(new File([JSON.stringify({ name: ".hidden" })], "dot.json"));
    expect((await screen.findByRole("alert")).textContent).toBe("Theme file was not importedtheme name must not start with a dot");
  });
});

describe("a refused change", () => {
  withoutLoadError();
  it("shows the back end's text, keeps the stored value, and Restore last valid config brings the form back", async () => {
    backend.on("set_config", ({ partial }) => {
      if ((partial as { fontFamily?: string }).fontFamily === "") throw "Font family (fontFamily) must not be empty";
      return stored;
    });
    fireEvent.click(screen.getByRole("button", { name: "Terminal" }));
    const field = screen.getByLabelText("Font family") as HTMLTextAreaElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.keyDown(field, { key: "Enter" });
    const block = await screen.findByRole("alert");
    expect(block.textContent).toBe("Settings were not savedFont family (fontFamily) must not be empty");
    expect(useConfigStore.getState().config.fontFamily).toBe(DEFAULT_CONFIG.fontFamily);
    fireEvent.blur(field);
    fireEvent.click(screen.getByRole("button", { name: "Restore last valid config" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(field.value).toBe(DEFAULT_CONFIG.fontFamily);
  });
});
