import { createRoot } from "react-dom/client";
import { AppShell } from "./app/AppShell";
import { installInspector } from "./app/inspect";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");
installInspector();
createRoot(root).render(<AppShell />);
