import { afterEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { defaultShellTitle, learnDefaultShell, platformWords } from "./words";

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
});
