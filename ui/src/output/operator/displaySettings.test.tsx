import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { defaultAppSettings, defaultProjectorStyle } from "../../settings/defaults";
import { fakeBridge } from "../../bridge/fakeHost";
import { SettingsDialog } from "../../settings/SettingsDialog";
import { requestOperatorControls } from "./operatorControls";

afterEach(() => {
  cleanup();
  delete (window as any).ipcRenderer;
  localStorage.clear();
});

const MONITORS = [
  { id: "monitor-1", label: "Built-in", isPrimary: true },
  { id: "monitor-2", label: "Projector", isPrimary: false },
];

test("with default settings the projection opens on monitor-2, whose tile is lit; Engine Diagnostics asks every output", async () => {
  const { host, bridge } = fakeBridge((cmd: string) => (cmd === "display_get_all" ? MONITORS : null));
  (window as any).ipcRenderer = bridge;
  localStorage.setItem("kivo_settings_category_order", JSON.stringify(["display"]));
  render(
    <SettingsDialog open onClose={() => {}} appSettings={defaultAppSettings()} onUpdateSettings={() => {}} onThemeChange={() => {}}
      styleSettings={defaultProjectorStyle()} onUpdateStyleSettings={() => {}}
      onEngineDiagnostics={() => requestOperatorControls("all")} />,
  );
  fireEvent.click(screen.getByText("Display"));
  await act(async () => {});
  const tiles = [...document.querySelectorAll("[data-display]")].map((d) => [d.textContent, d.getAttribute("data-lit")]);
  expect(tiles).toEqual([["Display 1", "false"], ["Display 2", "true"]]);

  fireEvent.click(screen.getByText("Show Projection on Screen"));
  fireEvent.click(screen.getByText("Engine Diagnostics"));
  await act(async () => {});
  expect(host.calls.find((c) => c.cmd === "window_open_projection")?.args).toEqual({ monitorId: "monitor-2", outputType: "main" });
  expect(host.emitted).toEqual([{ event: "projection_toggle_diagnostics", payload: { target: "all", requestId: expect.any(String) } }]);
});
