// What the layout, high-contrast and motion tests share: the table of
// languages and themes, the two window sizes, and the live view opened at
// the window's minimum size.
import { it } from "node:test";
import { DESKTOP_ANSWERS, SESSION, segment, shellOf } from "./fixtures.mjs";

// The window's 640 px minimum at twice the desktop's text scaling.
export const NARROWEST = { width: 320, height: 240 };
export const MIN_WINDOW = { width: 640, height: 480 };

export const eachLanguageAndTheme = (name, body) => {
  for (const locale of ["en-US", "de-DE"]) {
    for (const colorScheme of ["light", "dark"])
      it(`${name} (${locale}, ${colorScheme})`, () => body({ locale, colorScheme }));
  }
};

// The live view at the window's minimum size, with `rows` transcript rows
// and, when `unsaved`, the warning that nothing is being saved.
export async function openLiveView(harness, { locale, colorScheme, unsaved, rows }) {
  const answers = {
    ...DESKTOP_ANSWERS,
    rara_start_session: {
      sessionId: SESSION,
      micActive: true,
      systemActive: true,
      persistenceAvailable: !unsaved,
      persistenceError: unsaved ? "unable to open database file" : null,
    },
  };
  const opened = await harness.openPage({ locale, colorScheme, answers, viewport: MIN_WINDOW });
  const { page } = opened;
  await page.getByTestId("setup-start").click();
  await page.getByTestId("consent-acknowledge").click();
  await page.getByTestId("recording-bar").waitFor();
  if (unsaved) await page.getByTestId("persistence-warning").waitFor();
  for (let i = 0; i < rows; i++)
    await shellOf(page).emit(
      "rara://transcript-segment",
      segment(i * 2000, i * 2000 + 1500, i % 2 ? "remote" : "self", `Row ${i + 1}`),
    );
  if (rows > 0) await page.getByText(`Row ${rows}`, { exact: true }).waitFor();
  return opened;
}
