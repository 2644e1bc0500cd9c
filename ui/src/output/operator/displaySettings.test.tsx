import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { defaultAppSettings, defaultProjectorStyle } from "../../settings/defaults";
import { SettingsDialog } from "../../settings/SettingsDialog";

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
  const sent: unknown[][] = [];
  (window as any).ipcRenderer = {
    invoke: vi.fn(async (channel: string) => (channel === "window:get-monitors" ? MONITORS : null)),
    send: vi.fn((...a: unknown[]) => void sent.push(a)),
    on: vi.fn(() => () => {}),
  };
  localStorage.setItem("kivo_settings_category_order", JSON.stringify(["display"]));
  render(
    <SettingsDialog open onClose={() => {}} appSettings={defaultAppSettings()} onUpdateSettings={() => {}} onThemeChange={() => {}}
      styleSettings={defaultProjectorStyle()} onUpdateStyleSettings={() => {}} />,
  );
  fireEvent.click(screen.getByText("Display"));
  await act(async () => {});
  const tiles = [...document.querySelectorAll("[data-display]")].map((d) => [d.textContent, d.getAttribute("data-lit")]);
  expect(tiles).toEqual([["Display 1", "false"], ["Display 2", "true"]]);

  fireEvent.click(screen.getByText("Show Projection on Screen"));
  fireEvent.click(screen.getByText("Engine Diagnostics"));
  const toggle = sent.filter(([c]) => c !== "ndi:discovery-start");
  expect(toggle[0]).toEqual(["window:open-projection", "monitor-2"]);
  expect(toggle[1]).toEqual(["projection:toggle-diagnostics", { target: "all", requestId: expect.any(String) }]);
});
