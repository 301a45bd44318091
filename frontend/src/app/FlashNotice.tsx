import { useFlashStore } from "../stores/flash";

/** The page's one short notice, read out politely by assistive technology. */
export function FlashNotice() {
  const text = useFlashStore((s) => s.text);
  const serial = useFlashStore((s) => s.serial);
  return (
    <div className="flash-notice" role="status" aria-live="polite">
      {text !== null && <span key={serial}>{text}</span>}
    </div>
  );
}
