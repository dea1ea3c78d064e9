// Small (11 px) badges lay their tint over the opaque surface colour, so
// their text keeps its contrast on whatever tinted row or box they sit.
export const tintOverSurface = {
  success: "bg-surface bg-linear-to-r from-success-surface to-success-surface",
  warning: "bg-surface bg-linear-to-r from-warning-surface to-warning-surface",
} as const;
