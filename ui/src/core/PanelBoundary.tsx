import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { PageLogger } from "./PageLogger";

interface Props {
  /** The panel's name as the operator knows it ("library", "live and preview"). */
  name: string;
  children?: ReactNode;
  /** Where the failure is logged; the page log by default. */
  logger?: Pick<typeof PageLogger, "error">;
}

interface State {
  error: Error | null;
  /** Each retry draws the panel anew. */
  attempt: number;
}

/**
 * Keeps a failure to draw inside one panel: the panel shows its own error with a way to draw it
 * again, and the rest of the console goes on working.
 */
export class PanelBoundary extends Component<Props, State> {
  state: State = { error: null, attempt: 0 };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    (this.props.logger ?? PageLogger).error(`[Console] The ${this.props.name} panel failed to draw:`, {
      error: error instanceof Error ? error.message : String(error),
      stack: info.componentStack?.split("\n").slice(0, 8).join("\n"),
    });
  }

  render() {
    const { error, attempt } = this.state;
    if (!error) return <Fragment key={attempt}>{this.props.children}</Fragment>;
    return (
      <div role="alert" className="kivo-panel-error" data-panel-error={this.props.name}
        style={{ padding: 16, color: "#f87171", background: "#1a1a1a", height: "100%", boxSizing: "border-box", overflow: "auto" }}>
        <strong style={{ display: "block", marginBottom: 8 }}>The {this.props.name} panel could not be drawn.</strong>
        <p style={{ margin: "0 0 12px", color: "#d4d4d4", wordBreak: "break-word" }}>{error.message}</p>
        <p style={{ margin: "0 0 12px", color: "#a3a3a3" }}>The rest of the console keeps working.</p>
        <button type="button" onClick={() => this.setState({ error: null, attempt: attempt + 1 })}
          style={{ padding: "6px 14px", background: "#fff", color: "#000", border: 0, borderRadius: 4, fontWeight: 600 }}>
          Try again
        </button>
      </div>
    );
  }
}
