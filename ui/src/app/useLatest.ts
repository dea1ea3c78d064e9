import { useLayoutEffect, useRef } from "react";

// A ref that always holds the latest value, for callbacks that outlive the
// render that made them. Updated after commit, not during render: a render
// React throws away must not leave its value behind.
export function useLatest<T>(value: T) {
  const latest = useRef(value);
  useLayoutEffect(() => {
    latest.current = value;
  });
  return latest;
}
