#pragma once
// Whether a history pane's appends show what a paint of the whole pane shows (an append
// paints its own row only, and the scroll moves the pixels of the rows above): compared after
// each of 120 appends, before the scroll bar, as it appears and after, as the number column
// widens (9 to 10, 99 to 100), for rows with an error, and for a row marked as having no
// file after it was shown. Used at scale 1 and scale 2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <cstdint>
#include <string>

#include "data/tenvra_doc.h"
#include "views/history_view.h"

inline void ExpectAppendsShowAWholePaint(CTenvraDoc& doc) {
    CHistoryView view(doc, nullptr);
    view.resize(192, 300);
    view.show();
    QApplication::processEvents();
    // What the window shows: its backing store, not a fresh rendering of the widget.
    auto shown = [&view] { return view.screen()->grabWindow(view.winId()).toImage(); };
    auto wholePaint = [&view, &shown] {
        view.viewport()->update();
        QApplication::processEvents();
        return shown();
    };
    CHistoryRecord r;
    r.rate = 512;
    r.sbp = 121;
    r.mbp = 102;
    r.dbp = 86;
    r.time = "061215103045";
    bool scrolled = false;
    for (std::uint32_t i = 1; i <= 120; ++i) {
        r.number = i;
        view.AddRow(i % 7 == 0 ? 16 : 0, r);
        QApplication::processEvents();
        const QImage afterAppend = shown();
        ASSERT_FALSE(afterAppend.isNull());
        ASSERT_TRUE(afterAppend == wholePaint()) << "after the append of row " << i;
        scrolled = scrolled || view.verticalScrollBar()->value() > 0;
    }
    EXPECT_TRUE(scrolled);
    view.SetNoFile(119, true, "No data file");
    QApplication::processEvents();
    const QImage marked = shown();
    EXPECT_TRUE(marked == wholePaint());
}
