import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";

// jsdom has no WebGL: the GPU renderer stands in as an add-on that records
// the terminals it was loaded into.
const gpuTerminals = vi.hoisted(() => [] as unknown[]);
vi.mock("@xterm/addon-webgl", () => ({
  WebglAddon: class {
    activate(term: unknown) {
      gpuTerminals.push(term);
    }
    dispose() {}
    onContextLoss() {
      return { dispose() {} };
    }
  },
}));

let backend: ScriptedBackend | undefined;
beforeEach(() => {
  // The renderer is asked once per page: every case is a fresh page.
  vi.resetModules();
  gpuTerminals.length = 0;
});
afterEach(() => {
  cleanup();
  backend?.remove();
  backend = undefined;
});

const settled = () => new Promise((r) => setTimeout(r, 0));

describe("softwareRasteriser", () => {
  it.each([
    ["llvmpipe (LLVM 15.0.7, 256 bits)", true],
    ["softpipe", true],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    ["NVIDIA GeForce RTX 3060/PCIe/SSE2", false],
  ])("waits for the shell to name the renderer: %s", async (name, software) => {
    backend = installBackend();
    const { softwareRasteriser } = await import("./renderer");
    let answer: boolean | undefined;
    void softwareRasteriser().then((a) => (answer = a));
    await settled();
    expect(answer).toBeUndefined();
    backend.tellGlRenderer(name);
    await expect(softwareRasteriser()).resolves.toBe(software);
  });

  it("takes a name the shell gave before the page asked", async () => {
    backend = installBackend();
    backend.tellGlRenderer("llvmpipe (LLVM 15.0.7, 256 bits)");
    const { softwareRasteriser } = await import("./renderer");
    await expect(softwareRasteriser()).resolves.toBe(true);
  });

  it("asks WebGL where the shell found no name, and where there is no shell", async () => {
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    try {
      backend = installBackend();
      backend.tellGlRenderer("");
      const { softwareRasteriser } = await import("./renderer");
      await expect(softwareRasteriser()).resolves.toBe(false);
      expect(getContext).toHaveBeenCalled();
      backend.remove();
      backend = undefined;
      getContext.mockClear();
      vi.resetModules();
      const again = await import("./renderer");
      await expect(again.softwareRasteriser()).resolves.toBe(false);
      expect(getContext).toHaveBeenCalled();
    } finally {
      getContext.mockRestore();
    }
  });
});

describe("the pane's renderer", () => {
  async function shownPane(paneId: string) {
    backend = installBackend({ pty_create: () => "21", pty_kill: () => null, theme_load: () => null });
    const { TerminalPane } = await import("./TerminalPane");
    const { useSessionsStore } = await import("../stores/sessions");
    const { usePerfStore } = await import("../stores/perf");
    const { paneTerminals, paneText } = await import("./registry");
    render(<TerminalPane paneId={paneId} active shown />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["21"]).toBeDefined());
    const term = paneTerminals.get(paneId)!;
    await new Promise<void>((r) => term.write("kept across the switch", r));
    await settled();
    // Until the shell names the renderer the widget draws itself.
    expect(gpuTerminals).toEqual([]);
    return { term, perf: usePerfStore, text: () => paneText(paneId) };
  }

  it("takes the GPU renderer once the shell names a real GPU, with its buffer intact", async () => {
    const { term, perf, text } = await shownPane("pane-gpu");
    backend!.tellGlRenderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
    await waitFor(() => expect(gpuTerminals).toEqual([term]));
    expect(perf.getState().webglContexts).toBe(1);
    expect(text()).toContain("kept across the switch");
  });

  it("keeps the widget's own renderer under a software rasteriser", async () => {
    const { perf, text } = await shownPane("pane-soft");
    backend!.tellGlRenderer("llvmpipe (LLVM 15.0.7, 256 bits)");
    const { softwareRasteriser } = await import("./renderer");
    await softwareRasteriser();
    await settled();
    expect(gpuTerminals).toEqual([]);
    expect(perf.getState().webglContexts).toBe(0);
    expect(text()).toContain("kept across the switch");
  });
});
