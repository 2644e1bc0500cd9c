import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { ConfirmProvider } from "../core/ConfirmProvider";
import { defaultProjectorStyle } from "./defaults";
import { StyleSettingsDialog } from "./StyleSettingsDialog";

beforeEach(() => localStorage.clear());
afterEach(cleanup);

function renderDialog(settings = { ...defaultProjectorStyle(), fontSize: 99 }, initialSection?: string) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  render(
    <ConfirmProvider>
      <StyleSettingsDialog open onClose={onClose} settings={settings} onSave={onSave} initialSection={initialSection} />
    </ConfirmProvider>,
  );
  return { onSave, onClose, settings };
}

test("Reset Defaults then Cancel leaves the console's style untouched; Save hands back the copy", () => {
  const { onSave, onClose, settings } = renderDialog();
  fireEvent.click(screen.getByText("Reset Defaults"));
  expect((screen.getByLabelText("Bible Font Size value") as HTMLInputElement).value).toBe("73");
  fireEvent.click(screen.getByText("Cancel"));
  expect(onSave).not.toHaveBeenCalled();
  expect(onClose).toHaveBeenCalled();
  expect(settings.fontSize).toBe(99);
  cleanup();

  const second = renderDialog();
  fireEvent.change(screen.getByLabelText("Bible Font Size value"), { target: { value: "120" } });
  fireEvent.click(screen.getByText("Save Changes"));
  expect(second.onSave.mock.calls[0][0].fontSize).toBe(120);
});

test("countdown minutes are stored as seconds; a stored 90 s shows 2", () => {
  const { onSave } = renderDialog({ ...defaultProjectorStyle(), countdown: { ...defaultProjectorStyle().countdown, duration: 90 } }, "countdown");
  const minutes = screen.getByLabelText("Duration (Minutes) value") as HTMLInputElement;
  expect(minutes.value).toBe("2");
  fireEvent.change(minutes, { target: { value: "10" } });
  fireEvent.click(screen.getByText("Save Changes"));
  expect(onSave.mock.calls[0][0].countdown.duration).toBe(600);
  expect(onSave.mock.calls[0][0].countdown.enabled).toBe(false);
});

test("a stored section order that lacks a section still shows it, at the end", () => {
  localStorage.setItem("kivo_style_sections_global", JSON.stringify(["transitions", "typography"]));
  renderDialog();
  const ids = [...document.querySelectorAll("[data-section]")].map((el) => el.getAttribute("data-section"));
  expect(ids).toEqual(["transitions", "typography", "color_align", "verse_ref", "stroke_shadow", "edge_effects"]);
});

test("the simulator draws each preview mode its own way; the text modes are placed by their family's alignment", () => {
  const base = defaultProjectorStyle();
  const style = { ...base, backgroundColor: "#123456", songStyle: { ...base.songStyle, vAlign: "bottom" }, countdown: { ...base.countdown, backgroundColor: "#654321" } };
  renderDialog(style);
  const screenOf = () => document.querySelector("[data-simulator] > div:nth-child(2)") as HTMLElement;
  // [mode, text it shows, its screen colour, where its text sits]
  const modes: [string, string, string, string][] = [
    ["song", "Amazing grace", "rgb(18, 52, 86)", "flex-end"],
    ["slides", "Presentation Slide Transition Active", "rgb(18, 52, 86)", "center"],
    ["announcement", "Live Announcement Broadcast", "rgb(18, 52, 86)", "center"],
    ["countdown", "05:00", "rgb(101, 67, 33)", "center"],
  ];
  for (const [mode, text, colour, placed] of modes) {
    fireEvent.click(screen.getByRole("button", { name: mode }));
    expect(screen.getByText(`Mode: ${mode}`)).toBeTruthy();
    expect(screenOf().textContent).toContain(text);
    expect(screenOf().style.background).toBe(colour);
    expect(screenOf().style.justifyContent).toBe(placed);
  }
});
