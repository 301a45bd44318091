import type { AiCapability, DetectedAiCli } from "../stores/aiContext";
import { matchesSearch } from "./parts";

export type CapabilityRow = { capability: AiCapability; cli: Pick<DetectedAiCli, "id" | "name" | "status"> };

/** Every capability of one category, tool by tool in detection order, kept by the search text. */
export function capabilityRows(
  clis: readonly DetectedAiCli[],
  category: "agent" | "skill",
  search: string,
): CapabilityRow[] {
  return clis.flatMap((cli) =>
    cli.capabilities
      .filter((c) => c.category === category && matchesSearch(`${c.name} ${c.description}`, search))
      .map((capability) => ({ capability, cli: { id: cli.id, name: cli.name, status: cli.status } })),
  );
}
