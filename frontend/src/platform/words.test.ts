import { afterEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { defaultShellTitle, historyShell, learnDefaultShell, platformWords } from "./words";

let backend: ScriptedBackend | undefined;
afterEach(() => backend?.remove());

describe("platform words", () => {
  it.each([
    ["windows", "Windows Credential Manager", "Windows", "PowerShell"],
    ["linux", "the system keyring (Secret Service)", "the system", "Shell"],
  ] as const)("%s names its own services", (kind, credentialStore, systemTheme, defaultShell) => {
    expect(platformWords(kind)).toEqual({ credentialStore, systemTheme, defaultShell });
  });

  it("the default shell is titled by the back end's first profile, and a failure keeps the title", async () => {
    backend = installBackend({ get_profiles: () => [{ name: "fish", command: "/usr/bin/fish", args: [] }, { name: "bash" }] });
    await learnDefaultShell("linux");
    expect(defaultShellTitle()).toBe("fish");
    backend.remove();
    backend = installBackend({
      get_profiles: () => {
        throw "no";
      },
    });
    await learnDefaultShell("linux");
    expect(defaultShellTitle()).toBe("fish");
  });

  it("a Windows build keeps PowerShell without asking", async () => {
    backend = installBackend({});
    await learnDefaultShell("windows");
    expect(backend.calls).toEqual([]);
  });

  // The pane's command, then the shell its history entries name on each platform.
  it.each([
    [undefined, "powershell.exe", "bash"],
    ["", "powershell.exe", "bash"],
    ["powershell.exe", "powershell.exe", "bash"],
    ["CMD.EXE", "CMD.EXE", "bash"],
    ["pwsh.exe", "pwsh.exe", "pwsh"],
    ["/usr/bin/zsh", "/usr/bin/zsh", "zsh"],
    ["zsh", "zsh", "zsh"],
    ["ssh.exe", "ssh.exe", "ssh"],
    ["C:\\Program Files\\Git\\bin\\bash.exe", "C:\\Program Files\\Git\\bin\\bash.exe", "bash"],
  ])("a pane running %j records the shell %j on Windows and %j here", async (command, windows, linux) => {
    backend = installBackend({
      get_profiles: () => [
        { name: "bash", command: "/usr/bin/bash", args: [] },
        { name: "pwsh", command: "/usr/bin/pwsh", args: [] },
      ],
    });
    await learnDefaultShell("linux");
    expect(historyShell(command, "windows")).toBe(windows);
    expect(historyShell(command, "linux")).toBe(linux);
  });
});
