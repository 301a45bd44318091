import { useEffect, useState } from "react";
import { percentile, usePerfStore } from "../stores/perf";
import { useSessionsStore } from "../stores/sessions";
import { registerWindowKeys, withModifiers } from "../app/windowKeys";

type Figures = { fps: number; p95: number; sessions: number; ipcBytes: number; mbps: number; webgl: number };

function isToggle(e: KeyboardEvent) {
  return e.type === "keydown" && e.key === "F12" && withModifiers(e, { ctrl: true, shift: true });
}

/** Frame rate, key-to-echo delay and output counters; Ctrl+Shift+F12 shows it. */
export function PerfHud() {
  const [shown, setShown] = useState(false);
  const [figures, setFigures] = useState<Figures | null>(null);

  useEffect(() => registerWindowKeys(isToggle, () => setShown((v) => !v)), []);

  // Frames are counted only while the figures show: a frame loop kept up
  // in the background would make the page draw every frame when idle, and
  // every change wait for the next frame.
  useEffect(() => {
    if (!shown) return;
    let frames = 0;
    let since = performance.now();
    let handle = requestAnimationFrame(function tick(now) {
      frames += 1;
      const elapsed = now - since;
      if (elapsed >= 1000) {
        const perf = usePerfStore.getState();
        const seconds = (now - perf.ipcStartedAt) / 1000;
        setFigures({
          fps: Math.round((frames * 1000) / elapsed),
          p95: percentile(perf.keyLatencies, 0.95),
          sessions: Object.keys(useSessionsStore.getState().sessions).length,
          ipcBytes: perf.ipcBytes,
          mbps: seconds > 0 ? perf.ipcBytes / 1e6 / seconds : 0,
          webgl: perf.webglContexts,
        });
        frames = 0;
        since = now;
      }
      handle = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(handle);
  }, [shown]);

  return (
    <div className="performance-hud" aria-hidden="true" hidden={!shown}>
      {shown && figures && (
        <>
          <div>{figures.fps} fps</div>
          <div>key p95 {figures.p95.toFixed(1)} ms</div>
          <div>{figures.sessions} sessions · {figures.webgl} GPU</div>
          <div>
            {(figures.ipcBytes / 1e6).toFixed(1)} MB · {figures.mbps.toFixed(2)} MB/s
          </div>
        </>
      )}
    </div>
  );
}
