// Costs of the controls: one frame of a 10,000-row table scrolling at 320 x 480, scale 2 (the offset
// moves, the rows in sight are laid out and the screen is drawn; goal: median under 4 ms); the
// autofit search of a label's font size (under 50 µs); a character typed into the middle of a text
// field of 2,000 or 10,000 characters, of words or of one run (under 100 µs), and the same with the
// field's next frame, which lays out again only the words around the change (under 1 ms at any length).
#include "BenchSupport.h"
#include "ui/Render.h"
#include "ui/Transaction.h"
#include "ui/controls/TableView.h"
#include "ui/controls/TextField.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace platform::ui;

namespace {

// Rows of a unit list: a name and a symbol.
class Units : public TableViewDataSource {
public:
    int numberOfRows(TableView&, int) override { return 10000; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("unit");
        if (!cell) cell = TableViewCell::create(TableViewCellStyle::Subtitle, "unit");
        cell->textLabel().setText("Unit number " + std::to_string(path.row));
        cell->detailTextLabel()->setText("u" + std::to_string(path.row));
        return cell;
    }
};

void BM_TableScrollFrame(benchmark::State& state) {
    bench::useBuildBundle();
    Units units;
    auto root = View::create({0, 0, 320, 480});
    auto table = TableView::create({0, 0, 320, 480});
    table->setDataSource(&units);
    root->addSubview(table);
    Transaction::flush();
    float y = 0;
    for (auto _ : state) {
        // About a finger's scroll per frame: most frames bring a new row into sight.
        y += 13;
        if (y > 440000 - 480) y = 0;
        table->setContentOffset({0, y});
        Transaction::flush();
        benchmark::DoNotOptimize(render(*root->layer(), mediaTime(), 2));
    }
}
BENCHMARK(BM_TableScrollFrame)->Unit(benchmark::kMillisecond);

void BM_AutofitSize(benchmark::State& state) {
    bench::useBuildBundle();
    const Font font = Font::boldSystemFont(36);
    for (auto _ : state) benchmark::DoNotOptimize(font.autofitSize("1,234,567.891 kilometres per hour", 200));
}
BENCHMARK(BM_AutofitSize)->Unit(benchmark::kMicrosecond);

// A character typed at the caret in the middle and deleted again (two edits per iteration), alone or
// each with the field's next layout and drawing.
void BM_TextFieldInsert(benchmark::State& state) {
    bench::useBuildBundle();
    const bool redraw = state.range(0) != 0;
    const auto length = static_cast<size_t>(state.range(1));
    std::string text;
    if (state.range(2) != 0) {
        while (text.size() < length) text += "12.5 km in miles, ";
        text.resize(length);
    } else {
        text.assign(length, 'x');
    }
    auto root = View::create({0, 0, 320, 480});
    auto field = TextField::create({10, 10, 300, 31});
    root->addSubview(field);
    field->setText(text);
    field->setSelectedRange({length / 2, 0});
    Transaction::flush();
    for (auto _ : state) {
        field->insertText("7");
        if (redraw) Transaction::flush();
        field->deleteBackward();
        if (redraw) Transaction::flush();
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_TextFieldInsert)
    ->ArgNames({"redraw", "length", "words"})
    ->ArgsProduct({{0, 1}, {2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
