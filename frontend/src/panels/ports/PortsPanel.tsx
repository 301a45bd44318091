export function PortsPanel() {
  return null;
}
