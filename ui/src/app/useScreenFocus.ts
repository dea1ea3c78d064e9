// When the view changes, focus moves to the new view's heading (the element
// marked data-screen-heading), so keyboard and screen reader users go on
// from there instead of from the top of the page or from nowhere.
import { useEffect, useRef } from "react";
import { useLatest } from "./useLatest";

// `skip` tells which changes keep focus where it is (a view that is a dialog
// takes focus itself).
export function useScreenFocus<T>(view: T, skip: (from: T, to: T) => boolean = () => false) {
  const previous = useRef(view);
  const keep = useLatest(skip);
  useEffect(() => {
    const from = previous.current;
    previous.current = view;
    if (from === view || keep.current(from, view)) return;
    document.querySelector<HTMLElement>("[data-screen-heading]")?.focus();
  }, [view, keep]);
}
