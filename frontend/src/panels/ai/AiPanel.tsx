export function AiPanel() {
  return null;
}
