// What the X server really shows (not what the page would draw if asked):
// `xwd -root` of the test display, decoded into RGB pixels.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { crc32, deflateSync } from "node:zlib";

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

// Writes a captured screen as an 8-bit RGB PNG file.
export function savePng(screen, path) {
  const row = 1 + screen.width * 3;
  const raw = Buffer.alloc(row * screen.height);
  for (let y = 0; y < screen.height; y++)
    for (let x = 0; x < screen.width; x++) {
      const [r, g, b] = screen.pixel(x, y);
      raw.set([r, g, b], y * row + 1 + x * 3); // each row starts with filter type 0
    }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(screen.width, 0);
  ihdr.writeUInt32BE(screen.height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // depth 8, RGB, deflate, no filter choice, no interlace
  writeFileSync(path, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]));
}
