// When the view changes, focus moves to the new view's heading (the element
// marked data-screen-heading), so keyboard and screen reader users go on
// from there instead of from the top of the page or from nowhere.
import { useEffect, useRef } from "react";
import { useLatest } from "./useLatest";

export const focusScreenHeading = () => document.querySelector<HTMLElement>("[data-screen-heading]")?.focus();

// `skip` tells which changes keep focus where it is (say, a dialog that gives
// focus back to the control that opened it).
export function useScreenFocus<T>(view: T, skip: (from: T, to: T) => boolean = () => false) {
  const previous = useRef(view);
  const keep = useLatest(skip);
  useEffect(() => {
    const from = previous.current;
    previous.current = view;
    if (from !== view && !keep.current(from, view)) focusScreenHeading();
  }, [view, keep]);
}
