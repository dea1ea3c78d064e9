import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { useI18n } from "../i18n/I18nProvider";
import { drawFrame, InPage, watchSpoken } from "../test/InPage";
import { AlertDialog } from "./AlertDialog";
import { useSpeak, useSpokenNews, type Utterance } from "./LiveRegions";

function Speaker({ say }: { say: Utterance }) {
  const speak = useSpeak();
  return (
    <button type="button" onClick={() => speak(say)}>
      speak
    </button>
  );
}

function News({ atFirst }: { atFirst: boolean }) {
  const { t, setLang } = useI18n();
  const [news, setNews] = useState<string | null>("first");
  useSpokenNews(news, () => ({ parts: [`${t("past.deletedTitle")} (${news})`] }), { atFirst });
  return (
    <>
      <button type="button" onClick={() => setNews("second")}>
        second
      </button>
      <button type="button" onClick={() => setNews(null)}>
        none
      </button>
      <button type="button" onClick={() => setLang("de")}>
        de
      </button>
    </>
  );
}

describe("live regions", () => {
  it("are on the page, empty, before anything is said; urgent words go to the alert, the rest to the status", () => {
    render(
      <InPage>
        <Speaker say={{ parts: ["Meeting deleted", null, "  ", "Dec 6"] }} />
      </InPage>,
    );
    const spoken = watchSpoken();
    expect(screen.getByTestId("spoken-polite").getAttribute("role")).toBe("status");
    expect(screen.getByTestId("spoken-urgent").getAttribute("role")).toBe("alert");
    expect(spoken()).toEqual({ polite: [], urgent: [] });
    fireEvent.click(screen.getByText("speak"));
    expect(spoken()).toEqual({ polite: ["Meeting deleted", "Dec 6"], urgent: [] });
  });

  it("says the same words again as a new element once the first were drawn, so the reader announces them again", async () => {
    render(
      <InPage>
        <Speaker say={{ parts: ["The meeting could not be deleted."], urgent: true }} />
      </InPage>,
    );
    fireEvent.click(screen.getByText("speak"));
    const first = screen.getByTestId("spoken-urgent").firstElementChild;
    await drawFrame();
    fireEvent.click(screen.getByText("speak"));
    const second = screen.getByTestId("spoken-urgent").firstElementChild;
    expect(second?.textContent).toBe(first?.textContent);
    expect(second).not.toBe(first);
    expect(first?.isConnected).toBe(false);
  });

  it("joins words said before the frame that shows the last ones is out, and replaces them after it", async () => {
    vi.useFakeTimers();
    // A failed expectation must not leave the later tests on fake time.
    onTestFinished(() => {
      vi.useRealTimers();
    });
    render(
      <InPage>
        <Speaker say={{ parts: ["Not transcribed 00:03 – 00:09"] }} />
        <Speaker say={{ parts: ["This meeting is not being saved"] }} />
      </InPage>,
    );
    const spoken = watchSpoken();
    const [gap, warning] = screen.getAllByText("speak");
    for (const wait of [1, 5, 10]) {
      await drawFrame();
      fireEvent.click(gap);
      await act(async () => vi.advanceTimersByTimeAsync(wait));
      fireEvent.click(warning);
      expect(spoken().polite, `${wait} ms apart`).toEqual([
        "Not transcribed 00:03 – 00:09",
        "This meeting is not being saved",
      ]);
    }
    await drawFrame();
    fireEvent.click(gap);
    expect(spoken().polite).toEqual(["Not transcribed 00:03 – 00:09"]);
  });

  it.each([
    [false, []],
    [true, ["Meeting deleted (first)"]],
  ])(
    "speak news when it changes (what is there at first: %s), not when it clears or the language switches",
    async (atFirst, first) => {
      render(
        <InPage>
          <News atFirst={atFirst} />
        </InPage>,
      );
      const spoken = watchSpoken();
      expect(spoken().polite).toEqual(first);
      await drawFrame();
      fireEvent.click(screen.getByText("second"));
      expect(spoken().polite).toEqual(["Meeting deleted (second)"]);
      fireEvent.click(screen.getByText("de"));
      fireEvent.click(screen.getByText("none"));
      expect(spoken().polite).toEqual(["Meeting deleted (second)"]);
    },
  );
});

function WithDialog() {
  const [open, setOpen] = useState(false);
  const speak = useSpeak();
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      {/* Two outcomes of one moment, as a screen that comes with two banners. */}
      <button
        type="button"
        onClick={() => {
          speak({ parts: ["Meeting deleted"] });
          speak({ parts: ["This meeting was not saved"] });
          speak({ parts: ["The meeting could not be deleted."], urgent: true });
        }}>
        news
      </button>
      {open && (
        <AlertDialog
          titleId="t"
          title="Sure?"
          confirm={{ label: "Do it", onClick: () => setOpen(false) }}
          cancel={{ label: "Keep", onClick: () => setOpen(false) }}>
          <p>Body</p>
        </AlertDialog>
      )}
    </>
  );
}

describe("live regions with a modal dialog open", () => {
  it("say news in the dialog's own regions, there from its opening, and in the page's again once it closes", () => {
    render(
      <InPage>
        <WithDialog />
      </InPage>,
    );
    const page = watchSpoken();
    expect(screen.queryByTestId("dialog-spoken-polite")).toBeNull();
    fireEvent.click(screen.getByText("open"));
    const dialog = watchSpoken({ of: "dialog" });
    expect(screen.getByTestId("dialog-spoken-polite").closest("dialog")?.open).toBe(true);
    expect(screen.getByTestId("dialog-spoken-polite").getAttribute("role")).toBe("status");
    expect(screen.getByTestId("dialog-spoken-urgent").getAttribute("role")).toBe("alert");
    expect(dialog()).toEqual({ polite: [], urgent: [] });

    fireEvent.click(screen.getByText("news"));
    const said = {
      polite: ["Meeting deleted", "This meeting was not saved"],
      urgent: ["The meeting could not be deleted."],
    };
    expect(dialog()).toEqual(said);
    expect(page()).toEqual({ polite: [], urgent: [] });

    fireEvent.click(screen.getByText("Keep"));
    expect(screen.queryByTestId("dialog-spoken-polite")).toBeNull();
    expect(page()).toEqual({ polite: [], urgent: [] });
    fireEvent.click(screen.getByText("news"));
    expect(page()).toEqual(said);
  });
});
