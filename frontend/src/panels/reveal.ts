import { useEffect, useRef } from "react";

/**
 * Brings a panel action's result into view: whenever `key` changes to a
 * value other than null, the element is scrolled into view and takes the
 * focus (the element itself, or the first field inside it with `field`).
 */
export function useReveal<T extends HTMLElement>(key: unknown, { field = false }: { field?: boolean } = {}) {
  const ref = useRef<T>(null);
  useEffect(() => {
    const el = ref.current;
    if (key === null || key === undefined || key === false || !el) return;
    el.scrollIntoView?.({ block: "nearest" });
    const target = field ? (el.querySelector<HTMLElement>("input, select, textarea") ?? el) : el;
    target.focus({ preventScroll: true });
  }, [key, field]);
  return ref;
}
