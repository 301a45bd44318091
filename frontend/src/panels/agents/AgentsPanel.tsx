export function AgentsPanel() {
  return null;
}
