import { useEffect, useRef, type RefObject } from "react";

// True while the component is on screen: lets an answer that arrives after
// the component went away be dropped instead of setting state on nothing.
export function useMounted(): RefObject<boolean> {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
