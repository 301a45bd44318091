import { useEffect, useLayoutEffect, useRef, useState } from "react";

export const TOOLTIP_DELAY_MS = 500;

type Tip = { text: string; left: number; top: number; above: number };

// Whatever the user does next takes the tooltip away.
const HIDING_EVENTS = ["pointerdown", "keydown", "scroll", "wheel", "contextmenu"];

const menuOpen = () => document.querySelector('[role="menu"]') !== null;

/**
 * The one tooltip of the page, for every element with a title: the window
 * shell draws none of its own. It waits for the pointer to rest, never shows
 * an empty text, never while a menu is open (one that opens hides it), and
 * goes at any press, key or scroll.
 */
export function PageTooltip() {
  const [tip, setTip] = useState<Tip | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  // Centred under its element, moved to stay inside the window.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!tip || !el) return;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const left = Math.max(4, Math.min(tip.left - w / 2, window.innerWidth - w - 4));
    const top = tip.top + h > window.innerHeight - 4 ? Math.max(4, tip.above - h) : tip.top;
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
    el.style.visibility = "visible";
  }, [tip]);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let target: Element | null = null;
    const hide = () => {
      clearTimeout(timer);
      timer = undefined;
      target = null;
      setTip(null);
    };
    const show = (el: Element) => {
      const text = el.getAttribute("title")?.trim();
      if (!text || !el.isConnected || menuOpen()) return;
      const r = el.getBoundingClientRect();
      setTip({ text, left: r.left + r.width / 2, top: r.bottom + 6, above: r.top - 6 });
    };
    const onOver = (e: PointerEvent) => {
      const el = e.target instanceof Element ? e.target.closest("[title]") : null;
      if (el === target) return;
      hide();
      if (!el) return;
      target = el;
      timer = setTimeout(() => show(el), TOOLTIP_DELAY_MS);
    };
    document.addEventListener("pointerover", onOver);
    for (const name of HIDING_EVENTS) document.addEventListener(name, hide, true);
    window.addEventListener("blur", hide);
    // Menus mount in portals at the body's end.
    const menus = new MutationObserver(() => {
      if (menuOpen()) hide();
    });
    menus.observe(document.body, { childList: true });
    return () => {
      clearTimeout(timer);
      document.removeEventListener("pointerover", onOver);
      for (const name of HIDING_EVENTS) document.removeEventListener(name, hide, true);
      window.removeEventListener("blur", hide);
      menus.disconnect();
    };
  }, []);
  if (!tip) return null;
  return (
    <div ref={ref} className="page-tooltip" role="tooltip" style={{ visibility: "hidden" }}>
      {tip.text}
    </div>
  );
}
