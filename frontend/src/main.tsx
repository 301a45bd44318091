import { createRoot } from "react-dom/client";
import "./styles.css";

function App() {
  return <div className="app-shell">Ulvaro</div>;
}

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");
createRoot(root).render(<App />);
