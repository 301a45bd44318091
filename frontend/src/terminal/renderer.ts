// Which renderer draws the panes. A software rasteriser spends more CPU on
// the GPU renderer's frames than the widget's DOM renderer needs for the same
// output, and answers keys later; a real GPU keeps the GPU renderer.
import type { WebglAddon } from "@xterm/addon-webgl";
import { glRenderer } from "../shell";

const SOFTWARE = /llvmpipe|softpipe|swiftshader/i;

let software: Promise<boolean> | undefined;

/** The renderer string WebGL itself gives, or null when there is none to ask. */
function webglRendererName(): string | null {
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

/**
 * True when WebGL here is a software rasteriser (asked once per page). The
 * window shell names the renderer, some time after start-up; WebGL is asked
 * only where the shell has no name for it, as WebGL here names no real one.
 */
export function softwareRasteriser(): Promise<boolean> {
  software ??= glRenderer().then((told) => SOFTWARE.test((told || webglRendererName()) ?? ""));
  return software;
}

let webglCode: Promise<typeof WebglAddon> | null = null;

/** The GPU renderer, its code loaded on first use: under a software rasteriser the page never parses it. */
export function loadWebglAddon(): Promise<typeof WebglAddon> {
  webglCode ??= import("@xterm/addon-webgl").then((m) => m.WebglAddon);
  return webglCode;
}
