// Which renderer draws the panes. A software rasteriser spends more CPU on
// the GPU renderer's frames than the widget's DOM renderer needs for the same
// output, and answers keys later; a real GPU keeps the GPU renderer.
import type { WebglAddon } from "@xterm/addon-webgl";

const SOFTWARE = /llvmpipe|softpipe|swiftshader/i;

let software: boolean | undefined;

/** The renderer string of this display's GPU, or null when there is none to ask. */
function rendererName(): string | null {
  // The window shell asks OpenGL itself: WebGL here names no real renderer.
  const told = typeof window === "undefined" ? undefined : window.__ULVARO_IPC__?.glRenderer;
  if (told) return told;
  try {
    const canvas = document.createElement("canvas");
    const gl = (canvas.getContext("webgl2") ?? canvas.getContext("webgl")) as WebGLRenderingContext | null;
    if (!gl) return null;
    const info = gl.getExtension("WEBGL_debug_renderer_info");
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return name;
  } catch {
    return null;
  }
}

/** True when WebGL here is a software rasteriser (asked once per page). */
export function softwareRasteriser(): boolean {
  if (software === undefined) software = SOFTWARE.test(rendererName() ?? "");
  return software;
}

let webglCode: Promise<typeof WebglAddon> | null = null;

/** The GPU renderer, its code loaded on first use: under a software rasteriser the page never parses it. */
export function loadWebglAddon(): Promise<typeof WebglAddon> {
  webglCode ??= import("@xterm/addon-webgl").then((m) => m.WebglAddon);
  return webglCode;
}
