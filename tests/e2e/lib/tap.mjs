// Page script that records what terminal widgets are given and have parsed.
// While `window.__tapEvery` is true every widget records from its first write
// on, into `term.__tap` ({ bytes, given, parsed, first: page clock of the
// first chunk }), so a pane made meanwhile misses nothing. A buffer left in
// `window.__tapRoom` is where the next tap records first: a run that knows
// its length has the room made, and its pages touched, before it is timed.
// Binds `i` to the inspector.
export const INSTALL_TAP = `
  const i = window.__ulvaroInspect;
  if (!i.Terminal.prototype.__tapped) {
    const write = i.Terminal.prototype.write;
    i.Terminal.prototype.__tapped = true;
    i.Terminal.prototype.write = function (data, cb) {
      if (!this.__tap && window.__tapEvery) {
        this.__tap = { bytes: window.__tapRoom ?? new Uint8Array(1 << 20), given: 0, parsed: 0 };
        window.__tapRoom = undefined;
      }
      const tap = this.__tap;
      if (!tap || typeof data === "string") return write.call(this, data, cb);
      if (!tap.given) tap.first = performance.now();
      // A copy, as the pane's buffer is reused once the widget has parsed it,
      // into one buffer that doubles: a copy per chunk would load the
      // collector of the run it measures.
      if (tap.given + data.length > tap.bytes.length) {
        const grown = new Uint8Array(Math.max(tap.bytes.length * 2, tap.given + data.length));
        grown.set(tap.bytes.subarray(0, tap.given));
        tap.bytes = grown;
      }
      tap.bytes.set(data, tap.given);
      tap.given += data.length;
      return write.call(this, data, () => { tap.parsed += data.length; cb && cb(); });
    };
  }`;

// Page script: the SHA-256 (hex) of the bytes a tap recorded.
export const TAP_HASH = `async (tap) => {
  const all = tap.bytes.subarray(0, tap.given);
  const digest = await crypto.subtle.digest("SHA-256", all);
  return { received: all.length, hash: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("") };
}`;
