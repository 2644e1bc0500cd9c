import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: Error | null;
}

/** Replaces the page with an error view when rendering below it fails. Only a reload leaves it. */
export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ErrorBoundary] Caught error:", error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div
        role="alert"
        style={{
          height: "100vh",
          overflow: "auto",
          boxSizing: "border-box",
          padding: 40,
          color: "#ff4444",
          background: "#1e1e1e",
          fontFamily: "monospace",
        }}
      >
        <h1>Critical Error: App Failed to Load</h1>
        <pre
          style={{
            background: "#2d2d30",
            padding: 20,
            border: "1px solid #ff4444",
            whiteSpace: "pre-wrap",
            wordBreak: "break-word",
          }}
        >
          {error.stack || String(error)}
        </pre>
        <button
          type="button"
          onClick={() => window.location.reload()}
          style={{ background: "#ffffff", color: "#000000", fontWeight: "bold", padding: "10px 20px", border: 0 }}
        >
          Reload Application
        </button>
      </div>
    );
  }
}

export default ErrorBoundary;
