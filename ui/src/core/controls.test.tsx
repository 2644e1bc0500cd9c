import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BadgeSelect, IconButton } from "./controls";
import { Toaster, toast } from "./Toaster";
import { useOnlineStatus } from "./useOnlineStatus";

afterEach(cleanup);

describe("shared controls", () => {
  it("IconButton acts on mouse press and keeps focus where it was", () => {
    const act1 = vi.fn();
    render(
      <>
        <input aria-label="field" />
        <IconButton icon={<svg />} tooltip="Blackout" onAction={act1} active />
      </>,
    );
    const field = screen.getByLabelText("field");
    field.focus();
    const button = screen.getByRole("button", { name: "Blackout" });
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 });
    button.dispatchEvent(press);
    expect(act1).toHaveBeenCalledTimes(1);
    expect(press.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(field);
    expect(button.style.background).toBe("var(--primary)");
  });

  it.each([
    ["#ffffff", "rgb(0, 0, 0)"],
    ["#1e1e1e", "rgb(255, 255, 255)"],
  ])("BadgeSelect badge %s shows its chevron in %s", (badgeColor, chevron) => {
    render(
      <BadgeSelect badgeColor={badgeColor} defaultValue="b" aria-label="pick">
        <option value="a">A</option>
        <option value="b">B</option>
      </BadgeSelect>,
    );
    expect(screen.getByTestId("badge").style.color).toBe(chevron);
    expect((screen.getByLabelText("pick") as HTMLSelectElement).value).toBe("b");
  });

  it("BadgeSelect without a colour takes the primary colour", () => {
    render(<BadgeSelect aria-label="pick" />);
    expect(screen.getByTestId("badge").style.background).toBe("var(--primary)");
  });

  it("Toaster colours come from the theme variables", async () => {
    const { container } = render(<Toaster position="bottom-right" richColors />);
    await act(async () => {
      toast("Saved");
    });
    expect(await screen.findByText("Saved")).toBeTruthy();
    const list = container.ownerDocument.querySelector("[data-sonner-toaster]") as HTMLElement;
    expect(list.getAttribute("data-sonner-theme")).toBe("dark");
    expect(list.style.getPropertyValue("--normal-bg")).toBe("var(--popover)");
    expect(list.style.getPropertyValue("--normal-text")).toBe("var(--popover-foreground)");
    expect(list.style.getPropertyValue("--normal-border")).toBe("var(--border)");
  });
});

describe("useOnlineStatus", () => {
  it("follows the online and offline events", () => {
    const { result } = renderHook(() => useOnlineStatus());
    expect(result.current).toBe(navigator.onLine);
    act(() => void window.dispatchEvent(new Event("offline")));
    expect(result.current).toBe(false);
    act(() => void window.dispatchEvent(new Event("online")));
    expect(result.current).toBe(true);
  });
});
