import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { ListboxSelect, typeaheadMatch } from "./ListboxSelect";

const OPTIONS = [
  { value: "", label: "System default" },
  { value: "a", label: "Alpha mic" },
  { value: "b", label: "Beta mic" },
  { value: "c", label: "Alpine headset" },
];

function renderSelect(value = "", onChange = vi.fn(), options = OPTIONS) {
  render(
    <I18nProvider initial="en">
      <label id="mic-label" htmlFor="mic">
        Microphone
      </label>
      <ListboxSelect
        id="mic"
        labelId="mic-label"
        value={value}
        options={options}
        onChange={onChange}
        placeholder="System default"
      />
    </I18nProvider>,
  );
  return onChange;
}

afterEach(() => vi.useRealTimers());

describe("ListboxSelect", () => {
  it("opens from the keyboard on the selected option, wraps, and chooses with Enter", () => {
    const onChange = renderSelect("b");
    const button = screen.getByRole("combobox", { name: "Microphone" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    const list = screen.getByRole("listbox", { name: "Microphone" });
    expect(button.getAttribute("aria-controls")).toBe("mic-listbox");
    expect(document.activeElement).toBe(list);
    const active = () => document.getElementById(list.getAttribute("aria-activedescendant")!)!.textContent;
    expect(active()).toBe("Beta mic");
    fireEvent.keyDown(list, { key: "End" });
    fireEvent.keyDown(list, { key: "ArrowDown" });
    expect(active()).toBe("System default");
    fireEvent.keyDown(list, { key: "ArrowUp" });
    fireEvent.keyDown(list, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("c");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("type-ahead extends within 500 ms and starts over after it", () => {
    vi.useFakeTimers();
    renderSelect();
    fireEvent.keyDown(screen.getByRole("combobox"), { key: "Enter" });
    const list = screen.getByRole("listbox");
    const active = () => document.getElementById(list.getAttribute("aria-activedescendant")!)!.textContent;
    fireEvent.keyDown(list, { key: "a" });
    expect(active()).toBe("Alpha mic");
    fireEvent.keyDown(list, { key: "l" });
    fireEvent.keyDown(list, { key: "p" });
    fireEvent.keyDown(list, { key: "i" });
    expect(active()).toBe("Alpine headset");
    vi.advanceTimersByTime(501);
    fireEvent.keyDown(list, { key: "b" });
    expect(active()).toBe("Beta mic");
    fireEvent.keyDown(list, { key: "z" });
    expect(active()).toBe("Beta mic");
  });

  it("shows the placeholder for an unknown value, closes on Escape and on an outside press, and offers no options when empty", () => {
    renderSelect("gone");
    const button = screen.getByRole("combobox");
    expect(button.textContent).toBe("System default");
    fireEvent.click(button);
    fireEvent.keyDown(screen.getByRole("listbox"), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(button);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("empty options show the inert item", () => {
    renderSelect("", vi.fn(), []);
    fireEvent.click(screen.getByRole("combobox"));
    expect(screen.getByRole("listbox").textContent).toBe("No options available");
    expect(screen.getByRole("listbox").hasAttribute("aria-activedescendant")).toBe(false);
  });

  it("typeaheadMatch searches after the active option first", () => {
    expect(typeaheadMatch(OPTIONS, 1, "al")).toBe(3);
    expect(typeaheadMatch(OPTIONS, 3, "AL")).toBe(1);
    expect(typeaheadMatch(OPTIONS, 0, "x")).toBe(-1);
  });
});
