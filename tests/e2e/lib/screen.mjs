// What the X server really shows (not what the page would draw if asked):
// `xwd -root` of the test display, decoded into RGB pixels.
import { execFileSync } from "node:child_process";

export function captureScreen() {
  const data = execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 64 << 20 });
  const u32 = (i) => data.readUInt32BE(i * 4); // the header is written most significant byte first
  const headerSize = u32(0);
  const [width, height] = [u32(4), u32(5)];
  const byteOrder = u32(7); // of the pixels: 0 least significant first
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const masks = [u32(14), u32(15), u32(16)];
  const ncolors = u32(19);
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd: ${bitsPerPixel} bits per pixel are not read here`);
  const size = bitsPerPixel / 8;
  const start = headerSize + ncolors * 12;
  const shift = (m) => 31 - Math.clz32(m & -m);
  const channel = masks.map((m) => [m >>> 0, shift(m)]);
  return {
    width,
    height,
    pixel(x, y) {
      const at = start + y * bytesPerLine + x * size;
      const v = byteOrder === 0 ? data.readUIntLE(at, size) : data.readUIntBE(at, size);
      return channel.map(([m, s]) => ((v & m) >>> 0) >>> s);
    },
  };
}

// Pixels of a screen rectangle for which test(r, g, b) holds.
export function countPixels(screen, rect, test) {
  let n = 0;
  const x1 = Math.min(screen.width, Math.round(rect.x + rect.width));
  const y1 = Math.min(screen.height, Math.round(rect.y + rect.height));
  for (let y = Math.max(0, Math.round(rect.y)); y < y1; y++)
    for (let x = Math.max(0, Math.round(rect.x)); x < x1; x++) if (test(...screen.pixel(x, y))) n++;
  return n;
}
