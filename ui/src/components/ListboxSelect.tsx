// A select button with its own list box: keyboard and pointer modes,
// wrap-around arrows, Home/End, typeahead and outside-press closing.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { CheckIcon, ChevronDownIcon } from "./icons";

export const TYPEAHEAD_WINDOW_MS = 500;

export interface ListboxOption {
  value: string;
  label: string;
}

// The first option after `active` (then from the top) whose label starts
// with `search`, ignoring case; -1 when none.
export function typeaheadMatch(options: readonly ListboxOption[], active: number, search: string): number {
  const needle = search.toLowerCase();
  const n = options.length;
  for (let step = 1; step <= n; step++) {
    const i = (active + step) % n;
    if (options[i].label.toLowerCase().startsWith(needle)) return i;
  }
  return -1;
}

export function ListboxSelect({
  id,
  labelId,
  value,
  options,
  onChange,
  placeholder,
  disabled = false,
}: {
  id: string;
  // The field's label names the list as well as the button: naming the list
  // after the button would name it by the chosen value.
  labelId: string;
  value: string;
  options: readonly ListboxOption[];
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
}) {
  const { t } = useI18n();
  const instance = useId().replace(/[^a-zA-Z0-9_-]/g, "");
  const listId = `${id}-listbox`;
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [keyboard, setKeyboard] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const typeahead = useRef({ text: "", at: 0 });

  const selectedIndex = options.findIndex((o) => o.value === value);
  const optionId = (i: number) => `${listId}-${instance}-${i}`;

  const openList = (viaKeyboard: boolean) => {
    if (disabled) return;
    setActive(selectedIndex >= 0 ? selectedIndex : 0);
    setKeyboard(viaKeyboard);
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const choose = (i: number) => {
    const option = options[i];
    if (!option) return;
    onChange(option.value);
    close(true);
  };

  useEffect(() => {
    if (open) list.current?.focus();
  }, [open]);
  const activeId = optionId(active);
  useEffect(() => {
    if (!open) return;
    document.getElementById(activeId)?.scrollIntoView?.({ block: "nearest" });
  }, [open, activeId]);
  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const onButtonKey = (e: KeyboardEvent) => {
    if (["ArrowDown", "ArrowUp", "Enter", " "].includes(e.key)) {
      e.preventDefault();
      if (!open) openList(true);
    } else if (e.key === "Escape" && open) {
      e.preventDefault();
      close(false);
    }
  };

  const onListKey = (e: KeyboardEvent) => {
    setKeyboard(true);
    const n = options.length;
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        if (n) setActive((a) => (a + 1) % n);
        return;
      case "ArrowUp":
        e.preventDefault();
        if (n) setActive((a) => (a - 1 + n) % n);
        return;
      case "Home":
        e.preventDefault();
        setActive(0);
        return;
      case "End":
        e.preventDefault();
        if (n) setActive(n - 1);
        return;
      case "Enter":
      case " ":
        e.preventDefault();
        choose(active);
        return;
      case "Escape":
        e.preventDefault();
        close(true);
        return;
      case "Tab":
        close(true);
        return;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) {
      // eslint-disable-next-line react-hooks/purity -- a key handler, never called during render
      const now = Date.now();
      const state = typeahead.current;
      state.text = now - state.at > TYPEAHEAD_WINDOW_MS ? e.key : state.text + e.key;
      state.at = now;
      const hit = typeaheadMatch(options, active, state.text);
      if (hit >= 0) setActive(hit);
    }
  };

  const selected = selectedIndex >= 0 ? options[selectedIndex] : undefined;
  return (
    <div ref={root} className="relative">
      <button
        ref={button}
        id={id}
        type="button"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => (open ? close(false) : openList(false))}
        onKeyDown={onButtonKey}
        className="flex min-h-control-md w-full items-center justify-between gap-2 rounded-md border border-subtle bg-raised px-3 py-2 text-left text-sm hover:border-line disabled:cursor-not-allowed disabled:opacity-50">
        {/* A device's name wraps rather than losing its end, which is often
            what tells two devices apart. */}
        <span className={`min-w-0 wrap-anywhere ${selected ? "text-foreground" : "text-muted"}`}>
          {selected ? selected.label : placeholder}
        </span>
        <ChevronDownIcon className="size-4 shrink-0 text-muted" />
      </button>
      {open && (
        <ul
          ref={list}
          id={listId}
          role="listbox"
          tabIndex={-1}
          aria-labelledby={labelId}
          aria-activedescendant={options.length ? optionId(active) : undefined}
          onKeyDown={onListKey}
          // A high-contrast theme drops the shadow that sets the list off
          // from what lies under it: it gets an edge there instead.
          className="absolute inset-x-0 top-full z-45 mt-1 max-h-96 min-w-32 overflow-y-auto rounded-md bg-overlay py-1 shadow-menu outline-none forced-colors:border">
          {options.length === 0 ? (
            <li className="px-3 py-2 text-sm text-muted">{t("common.noOptions")}</li>
          ) : (
            options.map((option, i) => (
              <li
                key={`${option.value}-${i}`}
                id={optionId(i)}
                role="option"
                aria-selected={option.value === value}
                onMouseEnter={() => {
                  setKeyboard(false);
                  setActive(i);
                }}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(i)}
                className={`flex cursor-pointer items-center gap-2 px-3 py-2 text-sm text-foreground ${
                  i === active
                    ? `bg-hover forced-colors:bg-[Highlight] forced-colors:text-[HighlightText] forced-colors:forced-color-adjust-none ${keyboard ? "ring-2 ring-primary ring-inset" : ""}`
                    : ""
                }`}>
                <span className="size-4 shrink-0">{option.value === value && <CheckIcon className="size-4" />}</span>
                <span className="min-w-0 wrap-anywhere">{option.label}</span>
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}

export function ToggleSwitch({
  id,
  checked,
  onChange,
  labelledBy,
  describedBy,
  disabled = false,
}: {
  id: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  labelledBy: string;
  describedBy?: string;
  disabled?: boolean;
}) {
  return (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={checked}
      aria-labelledby={labelledBy}
      aria-describedby={describedBy}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={`relative h-[22px] w-[42px] shrink-0 rounded-full border transition-fill disabled:opacity-50 ${
        checked ? "border-primary bg-primary" : "border-transparent bg-line"
      }`}>
      <span
        aria-hidden="true"
        // The thumb's place tells the state, so a high-contrast theme must
        // still draw it; it jumps instead of sliding when motion is unwanted.
        className={`absolute top-px left-px size-[18px] rounded-full transition-transform duration-[380ms] ease-[cubic-bezier(0.34,1.56,0.64,1)] forced-colors:bg-[CanvasText] forced-colors:forced-color-adjust-none motion-reduce:transition-none ${
          checked ? "translate-x-[22px] bg-on-primary" : "translate-x-0 bg-faint"
        }`}
      />
    </button>
  );
}
