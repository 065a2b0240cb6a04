/*
 * Draws and runs a grid of cells with fixed heading rows and columns, scrolling, range or row
 * selection, mouse resizing of headings and an in-place editor, plus a string grid that stores
 * each cell's text. Axis works out one direction's geometry from the grid's sizes, fixed count,
 * first scrolling cell and client extent, and every position, hit test and scroll limit is taken
 * from a freshly built Axis. The current cell moves through move_current, which first needs
 * OnCheckEdit to accept the cell being edited and OnSelectCell to allow the new one, then scrolls
 * and calls update_edit. update_edit creates the TInplaceEdit when it is first needed, loads it
 * whenever the cell changes and places it over the cell. The editor writes every change straight
 * back through SetEditText, so Escape undoes an edit by putting the loaded text back.
 */
#include "platform/ui/grids.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"

namespace ui {

// One direction of the grid: the cells' sizes, how many are fixed, the first
// scrolling one shown, and the client extent they share.
struct TCustomGrid::Axis {
    // Points at the grid's own width or height vector, which it does not own; an Axis is only
    // valid while that vector is not resized, so each one is built for a single call.
    const std::vector<int>* sizes = nullptr;
    int count = 0;
    int fixed = 0;
    // The first scrolling cell shown (left_col_ or top_row_); fixed cells are always drawn before
    // it.
    int first = 0;
    // Grid line width; every cell, fixed or not, is followed by one line of this width, whether or
    // not the line is drawn.
    int line = 0;
    // Client width or height, which already leaves out the border and any scroll bar.
    int extent = 0;

    // Unchecked index; callers keep i within 0 .. count-1.
    int size(int i) const { return (*sizes)[static_cast<std::size_t>(i)]; }
    int fixed_extent() const {
        int x = 0;
        for (int i = 0; i < fixed; ++i) x += size(i) + line;
        return x;
    }
    // Where cell i starts, or INT_MIN when it is not shown.
    int pos(int i) const {
        if (i < 0 || i >= count) return INT_MIN;
        int x = 0;
        if (i < fixed) {
            for (int k = 0; k < i; ++k) x += size(k) + line;
        } else {
            // Scrolling cells before `first` are hidden behind the fixed area.
            if (i < first) return INT_MIN;
            x = fixed_extent();
            for (int k = first; k < i; ++k) {
                x += size(k) + line;
                // Stops early once a start passes the extent, so far cells do not walk the whole
                // row.
                if (x >= extent) return INT_MIN;
            }
        }
        // Also covers a fixed area wider than the client.
        return x < extent ? x : INT_MIN;
    }
    // The cells shown, in order, with where they start.
    template <typename F>
    void each_shown(F&& f) const {
        // Visits the fixed cells, then the scrolling cells from `first`, and stops when a start
        // reaches the extent; the last cell visited may be cut off.
        int x = 0;
        for (int i = 0; i < fixed && x < extent; ++i) {
            f(i, x);
            x += size(i) + line;
        }
        for (int i = first; i < count && x < extent; ++i) {
            f(i, x);
            x += size(i) + line;
        }
    }
    // The cell under a coordinate (a cell's line counts as the cell's), or -1.
    int at(int coord) const {
        // Each cell owns its span plus the line after it, [x, x+size+line), so a click on a grid
        // line lands in the cell to its left or above. Spans do not overlap; found < 0 just keeps
        // the first hit.
        int found = -1;
        each_shown([&](int i, int x) {
            if (found < 0 && coord >= x && coord < x + size(i) + line) found = i;
        });
        return found;
    }
    // How many scrolling cells from `first` are shown whole.
    int full_count() const {
        int x = fixed_extent(), n = 0;
        for (int i = first; i < count; ++i) {
            if (x + size(i) > extent) break;
            x += size(i) + line;
            ++n;
        }
        return n;
    }
    // The first scrolling cell that still shows the last one whole.
    int max_first() const {
        int x = fixed_extent(), i = count - 1;
        while (i >= fixed && x + size(i) <= extent) {
            x += size(i) + line;
            --i;
        }
        return std::max(fixed, std::min(i + 1, count - 1));
    }
    // The first scrolling cell that shows cell `target` whole (or as much of
    // it as fits) at the far end.
    int first_showing(int target) const {
        // Grows leftwards from the target while the previous cell and its line still fit. Example
        // with the numbers above: target 9 starts at 129, adding cell 8 gives 194, cell 7 would
        // give 259, so 8. A target too wide on its own gives the target itself.
        int x = fixed_extent() + size(target), i = target;
        while (i - 1 >= fixed && x + line + size(i - 1) <= extent) {
            x += line + size(i - 1);
            --i;
        }
        return i;
    }
    // The whole length of every cell with its line, fixed ones included; only sizes, count and
    // line are read, which scroll_bars_needed relies on.
    int total() const {
        int x = 0;
        for (int i = 0; i < count; ++i) x += size(i) + line;
        return x;
    }
};

// --- TInplaceEdit ----------------------------------------------------------

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TEdit(grid), grid_(grid) {
    // Starts hidden, with no frame and outside the tab order; the grid shows it and gives it focus
    // through update_edit.
    SetVisible(false);
    SetBorderStyle(bsNone);
    SetTabStop(false);
}

void TInplaceEdit::UpdateLoc(const TRect& cell) {
    // An empty rect is what CellRect returns for a cell scrolled out of view. Focus goes back to
    // the grid before hiding, so the keys do not stay with a hidden control.
    if (cell.IsEmpty()) {
        if (TCustomForm* f = GetParentForm(this); f && f->ActiveControl() == this) grid_->SetFocus();
        Hide();
        return;
    }
    SetBounds(cell.Left, cell.Top, cell.Width(), cell.Height());
    Show();
}

void TInplaceEdit::UpdateContents() {
    // While loading_ is set, the TextChanged caused by SetText does not write the text back into
    // the cell.
    loading_ = true;
    SetText(grid_->GetEditText(grid_->edit_col_, grid_->edit_row_));
    loading_ = false;
    // The text as loaded is what Escape and Undo bring back; SelectAll makes the first key typed
    // replace it.
    undo_text_ = Text();
    SelectAll();
}

void TInplaceEdit::Undo() {
    if (!CanUndo()) return;
    SetText(undo_text_);
    SelectAll();
}

void TInplaceEdit::TextChanged() {
    // Each change by the user is written through to the cell at once. Nothing is written while
    // loading, or after hide_edit has set edit_col_ to -1.
    TEdit::TextChanged();
    if (!loading_ && grid_->edit_col_ >= 0) grid_->SetEditText(grid_->edit_col_, grid_->edit_row_, Text());
}

void TInplaceEdit::KeyDown(TKey& key, TShiftState shift) {
    // The grid's OnKeyDown sees the keys pressed in its editor as though they went to the grid; a
    // handler that sets key to 0 keeps them from the editor.
    if (grid_->OnKeyDown) {
        grid_->OnKeyDown(grid_, key, shift);
        if (key == 0) return;
    }
    TEdit::KeyDown(key, shift);
}

void TInplaceEdit::KeyPress(char32_t& key) {
    // The same for OnKeyPress: a character zeroed by the grid's handler never reaches the edit.
    if (grid_->OnKeyPress) {
        grid_->OnKeyPress(grid_, key);
        if (key == 0) return;
    }
    TEdit::KeyPress(key);
}

bool TInplaceEdit::WantsKey(TKey key, TShiftState shift) const {
    switch (key) {
        // A cell being edited keeps Enter (it ends the edit) and Tab (the
        // next cell) from the dialog around the grid, as a grid editor does
        // on every desktop; Tab past the last cell goes on to the control
        // after the grid.
        case VK_TAB: return !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
        case VK_RETURN: return true;
        // Escape closes the editor (abandoning its edit) before the dialog
        // sees one.
        case VK_ESCAPE: return true;
        // Every other key is left to the dialog as usual.
        default: return false;
    }
}

void TInplaceEdit::DoKeyDown(TKey& key, TShiftState shift) {
    // With goAlwaysShowEditor the editor never closes, so Left and Right at the text's ends move
    // between cells.
    const bool always = grid_->options_.Contains(goAlwaysShowEditor);
    switch (key) {
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
            // A one-line edit has no use for these keys, so they move the current cell even while
            // it is editing.
            grid_->navigate(key, shift);
            key = 0;
            return;
        case VK_TAB:
            // Ctrl+Tab and Alt+Tab are neither moved on nor passed to the edit.
            if (!WantsKey(key, shift)) return;
            key = 0;
            // Tab moves between cells with goTabs, or whenever a next cell in that direction
            // exists. Example: in the last column of the last row tab_target gives -1, so the
            // focus leaves the grid.
            if (grid_->options_.Contains(goTabs) || grid_->tab_target(shift).X >= 0) {
                grid_->navigate(VK_TAB, shift);
            } else if (TCustomForm* f = GetParentForm(grid_)) {
                // From the grid, not from its editor: the grid's own place in
                // the tab order is where the focus goes on from.
                f->SelectNext(grid_, !shift.Contains(ssShift), true);
            }
            return;
        // Escape undoes the edit and closes the editor (see editor_escape).
        case VK_ESCAPE:
            grid_->editor_escape();
            key = 0;
            return;
        case VK_LEFT:
            // With the editor always up, the arrows leave the cell at its ends.
            if (always && SelLength() == 0 && SelStart() == 0) {
                grid_->navigate(key, shift);
                key = 0;
                return;
            }
            break;
        case VK_RIGHT:
            if (always && SelLength() == 0 && SelStart() == length()) {
                grid_->navigate(key, shift);
                key = 0;
                return;
            }
            break;
        case VK_DELETE:
            // Deleting is refused when the grid does not allow changes (the base grid needs
            // goEditing).
            if (!grid_->CanEditModify()) {
                key = 0;
                return;
            }
            break;
        default:
            // Ctrl+V and Ctrl+X are blocked likewise; Ctrl+C still copies.
            if (shift.Contains(ssCtrl) && (key == 'V' || key == 'X') && !grid_->CanEditModify()) {
                key = 0;
                return;
            }
            break;
    }
    TEdit::DoKeyDown(key, shift);
}

void TInplaceEdit::DoKeyPress(char32_t& key) {
    if (key == U'\r') {
        // Enter never reaches the edit as a character.
        key = 0;
        // A refused text is back to the cell's own and the editor stays.
        if (!grid_->edit_accepted()) return;
        // The cell keeps the text (it follows every change): what Escape
        // would now give back is the text just taken.
        if (grid_->options_.Contains(goAlwaysShowEditor)) {
            // The text just accepted becomes what Escape returns to, and selecting it lets the
            // next key typed replace it.
            undo_text_ = Text();
            SelectAll();
        } else {
            grid_->HideEditor();
        }
        return;
    }
    // Escape and Tab were already handled in DoKeyDown; their characters are dropped here.
    if (key == 27 || key == U'\t') {
        key = 0;
        return;
    }
    // Printable characters and Backspace (8) are refused when the grid does not allow changes.
    if ((key >= 32 || key == 8) && !grid_->CanEditModify()) {
        key = 0;
        return;
    }
    TEdit::DoKeyPress(key);
}

// --- TCustomGrid: geometry -------------------------------------------------------

TCustomGrid::TCustomGrid(TComponent* owner) : TCustomControl(owner) {
    // The width and height vectors are sized here to the initial counts, each entry getting the
    // default size, so every index below the counts can be read.
    set_bounds_raw(0, 0, 320, 120);
    SetTabStop(true);
    SetColor(clWindow);
    SetControlStyle({csCaptureMouse, csDoubleClicks, csOpaque});
    col_widths_.assign(static_cast<std::size_t>(col_count_), default_col_width_);
    row_heights_.assign(static_cast<std::size_t>(row_count_), default_row_height_);
}

// Only the pointer is cleared; the editor itself was created with the grid as its owner.
TCustomGrid::~TCustomGrid() { editor_ = nullptr; }

// Snapshot of one direction's current state; it must be rebuilt after any change of counts, sizes,
// scroll position or client size.
TCustomGrid::Axis TCustomGrid::axis(bool cols) const {
    Axis a;
    a.sizes = cols ? &col_widths_ : &row_heights_;
    a.count = cols ? col_count_ : row_count_;
    a.fixed = cols ? fixed_cols_ : fixed_rows_;
    a.first = cols ? left_col_ : top_row_;
    a.line = line_width_;
    a.extent = cols ? ClientWidth() : ClientHeight();
    return a;
}

void TCustomGrid::scroll_bars_needed(bool& horz, bool& vert) const {
    // Reads the outer size minus the border rather than ClientWidth, because ClientInsets calls
    // this and the client size depends on the answer.
    const int b = border_style_ == bsSingle ? 2 : 0;
    const int w = Width() - 2 * b, h = Height() - 2 * b;
    Axis ax, ay;
    ax.sizes = &col_widths_;
    ax.count = col_count_;
    ax.line = line_width_;
    ay.sizes = &row_heights_;
    ay.count = row_count_;
    ay.line = line_width_;
    const bool allow_h = scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth;
    const bool allow_v = scroll_bars_ == ssVertical || scroll_bars_ == ssBoth;
    // Each total includes the fixed cells and every line.
    const int tw = ax.total(), th = ay.total();
    vert = allow_v && th > h;
    // The horizontal bar checks the width that is left once a vertical bar takes its
    // FrameScrollBar::kSize.
    horz = allow_h && tw > w - (vert ? FrameScrollBar::kSize : 0);
    // A horizontal bar takes height in turn, so the vertical need is checked again. Example: rows
    // totalling 95 in a height of 100 need no vertical bar, until a horizontal one takes kSize
    // from the height, provided kSize is more than 5.
    if (horz && !vert) vert = allow_v && th > h - FrameScrollBar::kSize;
}

TRect TCustomGrid::ClientInsets() const {
    const int b = border_style_ == bsSingle ? 2 : 0;
    bool horz = false, vert = false;
    scroll_bars_needed(horz, vert);
    // Insets on the left, top, right and bottom: a 2-pixel border on every side, and the bar
    // thickness on the right or bottom where a bar is needed.
    return {b, b, b + (vert ? FrameScrollBar::kSize : 0), b + (horz ? FrameScrollBar::kSize : 0)};
}

void TCustomGrid::update_scroll_bars() {
    bool horz = false, vert = false;
    scroll_bars_needed(horz, vert);
    const int b = border_style_ == bsSingle ? 2 : 0;
    const int k = FrameScrollBar::kSize;
    hbar_.SetVisible(horz);
    vbar_.SetVisible(vert);
    // The bars sit in control coordinates, inside the border and outside the client; each is
    // shortened where the other one takes the corner.
    hbar_.SetBoundsRect(Rect(b, Height() - b - k, Width() - b - (vert ? k : 0), Height() - b));
    vbar_.SetBoundsRect(Rect(Width() - b - k, b, Width() - b, Height() - b - (horz ? k : 0)));
    // The range runs from the first scrolling cell to the last, and the page is the number of
    // whole cells shown, at least 1, so a grid showing no whole cell still gets a usable thumb.
    hbar_.SetParams(fixed_cols_, col_count_ - 1, std::max(1, VisibleColCount()));
    vbar_.SetParams(fixed_rows_, row_count_ - 1, std::max(1, VisibleRowCount()));
    hbar_.SetPosition(left_col_);
    vbar_.SetPosition(top_row_);
}

// Each of these four builds a fresh Axis, so it reflects the current sizes and client extent.
int TCustomGrid::max_top_row() const { return axis(false).max_first(); }
int TCustomGrid::max_left_col() const { return axis(true).max_first(); }
int TCustomGrid::VisibleColCount() const { return axis(true).full_count(); }
int TCustomGrid::VisibleRowCount() const { return axis(false).full_count(); }

TRect TCustomGrid::CellRect(int col, int row) const {
    const Axis ax = axis(true), ay = axis(false);
    const int x = ax.pos(col), y = ay.pos(row);
    // Empty when either direction does not show the cell. A partly shown cell's rect can run past
    // the client edge.
    if (x == INT_MIN || y == INT_MIN) return {};
    return Rect(x, y, x + ax.size(col), y + ay.size(row));
}

void TCustomGrid::MouseToCell(int x, int y, int& col, int& row) const {
    const TGridCoord c = MouseCoord(x, y);
    col = c.X;
    row = c.Y;
}

TGridCoord TCustomGrid::MouseCoord(int x, int y) const {
    // Fixed cells are hit too; a point beyond the last cell in either direction gives (-1, -1).
    const int col = axis(true).at(x), row = axis(false).at(y);
    if (col < 0 || row < 0) return {-1, -1};
    return {col, row};
}

void TCustomGrid::check_index(int col, int row, const char* what) const {
    // Both indices must lie within the current counts; anything else throws out_of_range naming
    // the caller.
    if (col < 0 || col >= col_count_ || row < 0 || row >= row_count_)
        throw std::out_of_range(std::string("TCustomGrid::") + what + ": cell (" + std::to_string(col) + ", " +
                                std::to_string(row) + ") out of range");
}

// --- counts and sizes --------------------------------------------------------------

void TCustomGrid::SetColCount(int n) {
    // A grid keeps at least one column.
    n = std::max(1, n);
    if (n == col_count_) return;
    // At least one scrolling column must remain. Example: with 2 fixed columns, a count of 2
    // leaves 1 fixed.
    if (n <= fixed_cols_) fixed_cols_ = n - 1;
    const int old = col_count_;
    col_count_ = n;
    // Added columns get the default width; removed columns' widths are dropped.
    col_widths_.resize(static_cast<std::size_t>(n), default_col_width_);
    // The current column and the anchor stay within the scrolling columns. col_count_ and the
    // widths are already updated, so max_left_col sees the new count.
    col_ = std::clamp(col_, fixed_cols_, n - 1);
    anchor_.X = std::clamp(anchor_.X, fixed_cols_, n - 1);
    left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, max_left_col()));
    // Subclasses get the old counts, so a string grid can drop cells beyond the new ones before
    // the repaint.
    SizeChanged(old, row_count_);
    Invalidate();
    update_edit();
}

void TCustomGrid::SetRowCount(int n) {
    // Rows follow the same rules as SetColCount: at least one row, at least one scrolling row,
    // current row and anchor kept in range.
    n = std::max(1, n);
    if (n == row_count_) return;
    if (n <= fixed_rows_) fixed_rows_ = n - 1;
    const int old = row_count_;
    row_count_ = n;
    row_heights_.resize(static_cast<std::size_t>(n), default_row_height_);
    row_ = std::clamp(row_, fixed_rows_, n - 1);
    anchor_.Y = std::clamp(anchor_.Y, fixed_rows_, n - 1);
    top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, max_top_row()));
    SizeChanged(col_count_, old);
    Invalidate();
    update_edit();
}

void TCustomGrid::SetFixedCols(int n) {
    // Fixed columns need at least one scrolling column after them, so 0 .. ColCount-1 is allowed
    // and anything else throws.
    if (n < 0 || n >= col_count_)
        throw std::invalid_argument("TCustomGrid::SetFixedCols: " + std::to_string(n) +
                                    " fixed columns need more columns than " + std::to_string(col_count_));
    fixed_cols_ = n;
    // The current column and the anchor are pushed out of the fixed area.
    col_ = std::max(col_, n);
    anchor_.X = std::max(anchor_.X, n);
    left_col_ = std::clamp(left_col_, n, std::max(n, max_left_col()));
    Invalidate();
    update_edit();
}

void TCustomGrid::SetFixedRows(int n) {
    // The same rule for rows: 0 .. RowCount-1.
    if (n < 0 || n >= row_count_)
        throw std::invalid_argument("TCustomGrid::SetFixedRows: " + std::to_string(n) +
                                    " fixed rows need more rows than " + std::to_string(row_count_));
    fixed_rows_ = n;
    row_ = std::max(row_, n);
    anchor_.Y = std::max(anchor_.Y, n);
    top_row_ = std::clamp(top_row_, n, std::max(n, max_top_row()));
    Invalidate();
    update_edit();
}

void TCustomGrid::SetDefaultColWidth(int w) {
    // Resets every column, so widths set one by one are lost; set the default first and individual
    // widths after it.
    default_col_width_ = std::max(0, w);
    col_widths_.assign(static_cast<std::size_t>(col_count_), default_col_width_);
    Invalidate();
    ColWidthsChanged();
}

void TCustomGrid::SetDefaultRowHeight(int h) {
    // Resets every row to the default, dropping heights set with SetRowHeights.
    default_row_height_ = std::max(0, h);
    row_heights_.assign(static_cast<std::size_t>(row_count_), default_row_height_);
    Invalidate();
    RowHeightsChanged();
}

int TCustomGrid::ColWidths(int col) const {
    if (col < 0 || col >= col_count_)
        throw std::out_of_range("TCustomGrid::ColWidths: column " + std::to_string(col) + " out of range");
    return col_widths_[static_cast<std::size_t>(col)];
}

void TCustomGrid::SetColWidths(int col, int width) {
    // Called only for its range check, which throws for a bad index.
    ColWidths(col);
    width = std::max(0, width);
    // A width that does not change does not repaint or re-clamp.
    if (col_widths_[static_cast<std::size_t>(col)] == width) return;
    col_widths_[static_cast<std::size_t>(col)] = width;
    Invalidate();
    ColWidthsChanged();
}

int TCustomGrid::RowHeights(int row) const {
    if (row < 0 || row >= row_count_)
        throw std::out_of_range("TCustomGrid::RowHeights: row " + std::to_string(row) + " out of range");
    return row_heights_[static_cast<std::size_t>(row)];
}

void TCustomGrid::SetRowHeights(int row, int height) {
    // Range check only, as in SetColWidths.
    RowHeights(row);
    height = std::max(0, height);
    if (row_heights_[static_cast<std::size_t>(row)] == height) return;
    row_heights_[static_cast<std::size_t>(row)] = height;
    Invalidate();
    RowHeightsChanged();
}

void TCustomGrid::SetOptions(TGridOptions options) {
    // A row selection has no single cell to edit.
    if (options.Contains(goRowSelect)) options >>= goAlwaysShowEditor;
    options_ = options;
    // Without range selection the anchor collapses onto the current cell, so Selection is that one
    // cell.
    if (!options_.Contains(goRangeSelect)) anchor_ = {col_, row_};
    // Turning editing off closes any open editor; goAlwaysShowEditor switches editor mode on
    // straight away.
    if (!options_.Contains(goEditing)) {
        editor_mode_ = false;
        hide_edit();
    } else if (options_.Contains(goAlwaysShowEditor)) {
        editor_mode_ = true;
    }
    Invalidate();
    update_edit();
}

void TCustomGrid::SetScrollBars(TScrollStyle s) {
    // The bars change the client size, so controls aligned inside the grid are laid out again.
    scroll_bars_ = s;
    Invalidate();
    Realign();
    update_edit();
}

void TCustomGrid::SetBorderStyle(TBorderStyle b) {
    border_style_ = b;
    Invalidate();
    update_edit();
}

void TCustomGrid::SetDefaultDrawing(bool v) {
    default_drawing_ = v;
    Invalidate();
}

// A hook for subclasses, called with the counts from before the change.
void TCustomGrid::SizeChanged(int, int) {}

void TCustomGrid::ColWidthsChanged() {
    // Changed widths move the last possible left column, so left_col_ is clamped again. It is set
    // directly, so OnTopLeftChanged does not fire here.
    left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, max_left_col()));
    update_edit();
}

void TCustomGrid::RowHeightsChanged() {
    // Changed heights move the last possible top row; top_row_ is clamped as in ColWidthsChanged.
    top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, max_top_row()));
    update_edit();
}

void TCustomGrid::Resized() {
    TCustomControl::Resized();
    // A new client size moves both scroll limits; the editor then follows its cell's new rect.
    left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, max_left_col()));
    top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, max_top_row()));
    update_edit();
}

// Repaints the whole grid, not just the cell.
void TCustomGrid::InvalidateCell(int, int) { Invalidate(); }

// --- the current cell and scrolling --------------------------------------------------

TGridRect TCustomGrid::Selection() const {
    // Normalises the anchor and the current cell into a rectangle. Example: anchor (3,5), current
    // (1,2) give Left 1, Top 2, Right 3, Bottom 5.
    TGridRect r{std::min(anchor_.X, col_), std::min(anchor_.Y, row_), std::max(anchor_.X, col_),
                std::max(anchor_.Y, row_)};
    if (options_.Contains(goRowSelect)) {
        // Row selection spans every scrolling column whatever the current column is.
        r.Left = fixed_cols_;
        r.Right = col_count_ - 1;
    }
    return r;
}

void TCustomGrid::SetSelection(const TGridRect& r) {
    // Both corners must be real cells. OnSelectCell is not asked and the grid does not scroll.
    check_index(r.Left, r.Top, "SetSelection");
    check_index(r.Right, r.Bottom, "SetSelection");
    anchor_ = {r.Left, r.Top};
    // The corner at Right and Bottom becomes the current cell, and the one at Left and Top the
    // anchor.
    col_ = r.Right;
    row_ = r.Bottom;
    // Without goRangeSelect only the Right and Bottom cell stays selected.
    if (!options_.Contains(goRangeSelect)) anchor_ = {col_, row_};
    Invalidate();
    update_edit();
}

void TCustomGrid::SetCol(int col) {
    // Goes through FocusCell, so OnSelectCell or a refused edit can keep the column as it was; the
    // same column does nothing, not even Click.
    check_index(col, row_, "SetCol");
    if (col != col_) FocusCell(col, row_, true);
}

void TCustomGrid::SetRow(int row) {
    check_index(col_, row, "SetRow");
    if (row != row_) FocusCell(col_, row, true);
}

bool TCustomGrid::SelectCell(int col, int row) {
    // A handler sets `can` to false to refuse the cell; without a handler every cell is allowed.
    bool can = true;
    if (OnSelectCell) OnSelectCell(this, col, row, can);
    return can;
}

bool TCustomGrid::FocusCell(int col, int row, bool move_anchor) {
    const bool moved = move_current(col, row, move_anchor);
    // Click fires even when the move was refused.
    Click();
    return moved;
}

bool TCustomGrid::move_current(int col, int row, bool move_anchor) {
    // Leaving the cell being edited needs its text accepted first; staying on that cell skips the
    // check.
    if ((col != edit_col_ || row != edit_row_) && !edit_accepted()) return false;
    if (!SelectCell(col, row)) return false;
    col_ = col;
    row_ = row;
    // The anchor follows when asked, and always when there is no range selection.
    if (move_anchor || !options_.Contains(goRangeSelect)) anchor_ = {col, row};
    Invalidate();
    make_visible(col, row);
    // An editor closed with Escape comes back on the next cell when goAlwaysShowEditor is set.
    if (options_.Contains(goEditing) && options_.Contains(goAlwaysShowEditor)) editor_mode_ = true;
    update_edit();
    return true;
}

void TCustomGrid::make_visible(int col, int row) {
    int left = left_col_, top = top_row_;
    const Axis ax = axis(true), ay = axis(false);
    // Fixed cells never scroll, and row selection leaves the horizontal scroll alone.
    if (col >= fixed_cols_ && !options_.Contains(goRowSelect)) {
        // A cell before the first shown becomes the first. A later cell scrolls only when it lies
        // beyond the whole cells shown. Example: left 3, 2 whole columns shown, column 6 gives 2 <
        // 4, so the left column becomes first_showing(6).
        if (col < left)
            left = col;
        else if (col > left && ax.full_count() < col - left + 1)
            left = ax.first_showing(col);
    }
    if (row >= fixed_rows_) {
        if (row < top)
            top = row;
        else if (row > top && ay.full_count() < row - top + 1)
            top = ay.first_showing(row);
    }
    scroll_to(left, top);
}

void TCustomGrid::SetTopRow(int row) { scroll_to(left_col_, row); }
void TCustomGrid::SetLeftCol(int col) { scroll_to(col, top_row_); }

void TCustomGrid::scroll_to(int left, int top) {
    // Clamps to the fixed count and the last position that still fills the client; an unchanged
    // position does nothing and does not fire OnTopLeftChanged.
    left = std::clamp(left, fixed_cols_, std::max(fixed_cols_, max_left_col()));
    top = std::clamp(top, fixed_rows_, std::max(fixed_rows_, max_top_row()));
    if (left == left_col_ && top == top_row_) return;
    left_col_ = left;
    top_row_ = top;
    Invalidate();
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
    // The editor is moved before the handler runs, so the handler sees it over its cell.
    update_edit();
    if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// --- the editor ------------------------------------------------------------------

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

bool TCustomGrid::CanEditShow() const {
    // Row selection never shows an editor, since it has no single cell to edit.
    return options_.Contains(goEditing) && !options_.Contains(goRowSelect) && editor_mode_;
}

bool TCustomGrid::CanEditModify() const { return options_.Contains(goEditing); }

std::string TCustomGrid::GetEditText(int col, int row) {
    // The base grid has no text of its own: empty unless OnGetEditText fills it.
    std::string value;
    if (OnGetEditText) OnGetEditText(this, col, row, value);
    return value;
}

void TCustomGrid::SetEditText(int col, int row, const std::string& value) {
    if (OnSetEditText) OnSetEditText(this, col, row, value);
}

void TCustomGrid::SetEditorMode(bool v) {
    // Editor mode cannot be switched on without goEditing.
    editor_mode_ = v && options_.Contains(goEditing);
    if (editor_mode_)
        update_edit();
    else
        hide_edit();
}

bool TCustomGrid::editor_focused() const {
    const TCustomForm* f = GetParentForm(this);
    // Asks the form's active control, which can differ from Focused() while the form itself is
    // inactive.
    return editor_ && f && f->ActiveControl() == editor_;
}

// The grid counts as focused while its editor has the keys; the painting of the focused cell and
// update_edit both rely on this.
bool TCustomGrid::has_focus() const { return Focused() || (editor_ && editor_->Focused()); }

void TCustomGrid::update_edit() {
    if (!editor_mode_ || !CanEditShow()) {
        hide_edit();
        return;
    }
    // The editor is created on first need through the virtual CreateEditor, not in the constructor
    // where a subclass override would not yet run.
    if (!editor_) {
        editor_ = CreateEditor();
        editor_->SetParent(this);
    }
    // Contents are loaded only when the cell changes, so scrolling or resizing moves the editor
    // without resetting what is being typed.
    if (edit_col_ != col_ || edit_row_ != row_) {
        edit_col_ = col_;
        edit_row_ = row_;
        editor_->UpdateContents();
    }
    // Taken before UpdateLoc, which may hand focus back to the grid.
    const bool had_focus = has_focus();
    editor_->UpdateLoc(CellRect(col_, row_));
    // The editor takes focus only if the grid or the editor had it before, so opening an editor in
    // an unfocused grid does not steal the keys.
    if (editor_->Visible() && had_focus && !editor_focused()) editor_->SetFocus();
}

void TCustomGrid::hide_edit() {
    if (!editor_) return;
    // Reset even when the editor is already hidden, so the next update_edit reloads it and
    // TextChanged stops writing into a cell.
    edit_col_ = edit_row_ = -1;
    if (!editor_->Visible()) return;
    // The grid takes the focus before the editor hides, so the form is not left with a hidden
    // active control.
    if (editor_focused()) SetFocus();
    editor_->Hide();
}

void TCustomGrid::editor_escape() {
    // Undo puts the loaded text back into the editor and the cell, which follows each change of
    // the editor, gets its original text again.
    if (editor_ && editor_->CanUndo()) editor_->Undo();
    HideEditor();
}

bool TCustomGrid::edit_accepted() {
    // Accepted when there is no handler, while a check is already running (the message box's loop
    // can call back in here), when there is no editor or no cell, or when CanUndo reports nothing
    // to undo.
    if (!OnCheckEdit || checking_edit_ || !editor_ || edit_col_ < 0 || !editor_->CanUndo()) return true;
    std::string refusal;
    OnCheckEdit(this, edit_col_, edit_row_, editor_->Text(), refusal);
    // An empty refusal means accepted; any text is the reason shown to the user.
    if (refusal.empty()) return true;
    // The cell has its own text back before the user reads why: nothing the
    // message box's loop runs meanwhile sees the refused one.
    checking_edit_ = true;
    // The cell is captured so the refusal handler is told which one was refused.
    const int col = edit_col_, row = edit_row_;
    editor_->Undo();
    if (OnEditRefused)
        OnEditRefused(this, col, row, refusal);
    else
        MessageBox(refusal, "Неверное значение", MB_OK | MB_ICONWARNING);
    // Returning false keeps the current cell and the editor where they are.
    checking_edit_ = false;
    return false;
}

// --- keys ------------------------------------------------------------------------

bool TCustomGrid::WantsKey(TKey key, TShiftState) const {
    // Tab belongs to the grid only with goTabs; without it the dialog moves the focus.
    if (key == VK_TAB) return options_.Contains(goTabs);
    // An editor up keeps the first Escape from the dialog, whoever opened it
    // and whichever of the two has the keys.
    if (key == VK_ESCAPE) return editor_ && editor_->Visible();
    // Enter is kept exactly when DoKeyPress uses it to toggle the editor.
    if (key == VK_RETURN)
        return options_.Contains(goEditing) && !options_.Contains(goAlwaysShowEditor) &&
               !options_.Contains(goRowSelect);
    return false;
}

TGridCoord TCustomGrid::tab_target(TShiftState shift) const {
    // The cell Tab reaches without wrapping past the last row or before the first. Example: 5
    // columns with 1 fixed, from (4,2) Tab gives (1,3); from the last column of the last row it
    // gives (-1,-1).
    int c = col_, r = row_;
    if (shift.Contains(ssShift)) {
        if (--c < fixed_cols_) {
            c = col_count_ - 1;
            --r;
        }
    } else if (++c >= col_count_) {
        c = fixed_cols_;
        ++r;
    }
    if (r < fixed_rows_ || r >= row_count_) return {-1, -1};
    return {c, r};
}

void TCustomGrid::navigate(TKey key, TShiftState shift) {
    const bool ctrl = shift.Contains(ssCtrl);
    // Shift extends the selection only with goRangeSelect, and never for Tab.
    const bool extend = shift.Contains(ssShift) && options_.Contains(goRangeSelect) && key != VK_TAB;
    const bool row_select = options_.Contains(goRowSelect);
    int c = col_, r = row_;
    switch (key) {
        case VK_UP: --r; break;
        case VK_DOWN: ++r; break;
        case VK_LEFT:
        case VK_RIGHT:
            // In row selection Left and Right scroll the columns without moving the current cell.
            if (row_select) {
                scroll_to(left_col_ + (key == VK_LEFT ? -1 : 1), top_row_);
                return;
            }
            c += key == VK_LEFT ? -1 : 1;
            break;
        // A page is the number of whole rows shown, at least one.
        case VK_PRIOR: r -= std::max(1, VisibleRowCount()); break;
        case VK_NEXT: r += std::max(1, VisibleRowCount()); break;
        case VK_HOME:
            // Ctrl, or row selection, turns Home and End into the first and last row; otherwise
            // they go to the first and last column.
            if (ctrl || row_select)
                r = fixed_rows_;
            else
                c = fixed_cols_;
            break;
        case VK_END:
            if (ctrl || row_select)
                r = row_count_ - 1;
            else
                c = col_count_ - 1;
            break;
        case VK_TAB:
            // Unlike tab_target, Tab here wraps round the whole grid: from the last cell to the
            // first scrolling cell and back.
            if (shift.Contains(ssShift)) {
                if (--c < fixed_cols_) {
                    c = col_count_ - 1;
                    if (--r < fixed_rows_) r = row_count_ - 1;
                }
            } else if (++c >= col_count_) {
                c = fixed_cols_;
                if (++r >= row_count_) r = fixed_rows_;
            }
            break;
        default: return;
    }
    // Keeps the target out of the fixed area and within the counts.
    c = std::clamp(c, fixed_cols_, col_count_ - 1);
    r = std::clamp(r, fixed_rows_, row_count_ - 1);
    // Extending keeps the anchor where it is; any other move brings it along.
    if (c != col_ || r != row_) FocusCell(c, r, !extend);
}

void TCustomGrid::DoKeyDown(TKey& key, TShiftState shift) {
    switch (key) {
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
            // Navigation keys are consumed whether or not the move happened.
            navigate(key, shift);
            key = 0;
            break;
        case VK_TAB:
            // Without goTabs Tab is left for the form to move the focus.
            if (options_.Contains(goTabs)) {
                navigate(key, shift);
                key = 0;
            }
            break;
        case VK_F2:
            ShowEditor();
            key = 0;
            break;
        // Escape is consumed only when it closes an editor, so otherwise it still reaches the
        // dialog.
        case VK_ESCAPE:
            if (editor_ && editor_->Visible()) {
                editor_escape();
                key = 0;
            }
            break;
        default: break;
    }
}

void TCustomGrid::DoKeyPress(char32_t& key) {
    // Editing needs goEditing and no row selection.
    const bool editing = options_.Contains(goEditing) && !options_.Contains(goRowSelect);
    if (key == U'\r') {
        // Enter toggles the editor and is swallowed even when the grid cannot edit.
        if (editing && !options_.Contains(goAlwaysShowEditor)) SetEditorMode(!editor_mode_);
        key = 0;
        return;
    }
    // Control characters other than Enter are ignored.
    if (key < 32 || !editing) return;
    // Typing starts the editing; the character replaces the cell's text.
    ShowEditor();
    // UpdateContents has just selected the whole text, so this first character replaces the cell's
    // text.
    if (editor_ && editor_->Visible()) editor_->DoKeyPress(key);
    key = 0;
}

void TCustomGrid::DoEnter() {
    TCustomControl::DoEnter();
    // With the editor always shown, entering the grid opens it at once.
    if (options_.Contains(goEditing) && options_.Contains(goAlwaysShowEditor)) ShowEditor();
}

void TCustomGrid::DoExit() {
    TCustomControl::DoExit();
    // Leaving the grid closes the editor unless it is always shown.
    if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
}

bool TCustomGrid::WheelScroll(TShiftState, int delta, TPoint) {
    // Counts 120 units per wheel notch; a smaller delta still counts as one. Example: +240 moves
    // the current row up 2, +30 up 1, -120 down 1.
    int notches = delta / 120;
    if (notches == 0) notches = delta > 0 ? 1 : -1;
    const int r = std::clamp(row_ - notches, fixed_rows_, row_count_ - 1);
    if (r != row_) FocusCell(col_, r, true);
    // The wheel is always reported as handled, even at the first or last row.
    return true;
}

// --- mouse ------------------------------------------------------------------------

int TCustomGrid::sizing_target(int x, int y, bool& is_col) const {
    const Axis ax = axis(true), ay = axis(false);
    int found = -1;
    // Columns are resized only within the fixed rows' band, and rows only within the fixed
    // columns' band.
    if (options_.Contains(goColSizing) && fixed_rows_ > 0 && y >= 0 && y < ay.fixed_extent()) {
        ax.each_shown([&](int i, int pos) {
            const int edge = pos + ax.size(i);
            if (x >= edge - 3 && x < edge + line_width_ + 3) found = i;
        });
        if (found >= 0) {
            is_col = true;
            return found;
        }
    }
    if (options_.Contains(goRowSizing) && fixed_cols_ > 0 && x >= 0 && x < ax.fixed_extent()) {
        ay.each_shown([&](int i, int pos) {
            const int edge = pos + ay.size(i);
            if (y >= edge - 3 && y < edge + line_width_ + 3) found = i;
        });
        if (found >= 0) {
            is_col = false;
            return found;
        }
    }
    return -1;
}

void TCustomGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (!ClientRect().Contains({x, y})) {
        // The border and the scroll bars: no cell, and no OnMouseDown.
        if (button != mbLeft || !EnabledInTree()) return;
        // Refreshes the bars' geometry before hit testing them; the point is moved from client to
        // control coordinates by adding the insets.
        update_scroll_bars();
        const TRect in = ClientInsets();
        const TPoint p{x + in.Left, y + in.Top};
        for (FrameScrollBar* bar : {&vbar_, &hbar_}) {
            if (bar->HitTest(p) == FrameScrollBar::Part::None) continue;
            // A thumb press starts a drag; any other part of the bar returns the new position to
            // scroll to at once.
            const int pos = bar->Press(p);
            if (bar->Dragging())
                drag_ = bar == &vbar_ ? Drag::VBar : Drag::HBar;
            else if (bar == &vbar_)
                scroll_to(left_col_, pos);
            else
                scroll_to(pos, top_row_);
            return;
        }
        return;
    }
    // A double click does not change the current cell or start a drag.
    if (button == mbLeft && !shift.Contains(ssDouble) && EnabledInTree()) {
        bool is_col = false;
        const int size_index = sizing_target(x, y, is_col);
        if (size_index >= 0) {
            drag_ = is_col ? Drag::SizeCol : Drag::SizeRow;
            sizing_index_ = size_index;
            // The cell's start is stored, so during the drag the new size is the mouse coordinate
            // minus this origin.
            sizing_origin_ = axis(is_col).pos(size_index);
        } else {
            const TGridCoord cell = MouseCoord(x, y);
            // Presses on fixed cells, or beyond the last cell, change nothing in the selection.
            if (cell.X >= fixed_cols_ && cell.Y >= fixed_rows_) {
                const bool same = cell.X == col_ && cell.Y == row_;
                const bool extend = shift.Contains(ssShift) && options_.Contains(goRangeSelect);
                bool moved = true;
                // A second press on the current cell opens its editor.
                if (same && !extend && options_.Contains(goEditing) && !options_.Contains(goRowSelect)) {
                    ShowEditor();
                } else if (edit_accepted()) {
                    // A press on another cell ends the editing of this one.
                    if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
                    move_current(cell.X, cell.Y, !extend);
                } else {
                    moved = false;  // the press went to the refusal's message
                }
                // With range selection, dragging from here extends the selection (see MouseMove).
                if (moved && options_.Contains(goRangeSelect)) drag_ = Drag::Select;
                Click();
            }
        }
    }
    // The inherited handler runs for every press inside the client, including refused moves and
    // sizing.
    TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomGrid::MouseMove(TShiftState shift, int x, int y) {
    const TRect in = ClientInsets();
    // Bar positions are in control coordinates, the mouse is in client coordinates.
    const TPoint p{x + in.Left, y + in.Top};
    switch (drag_) {
        // Negative sizes become 0 in SetColWidths and SetRowHeights.
        case Drag::SizeCol: SetColWidths(sizing_index_, x - sizing_origin_); break;
        case Drag::SizeRow: SetRowHeights(sizing_index_, y - sizing_origin_); break;
        case Drag::Select: {
            const TGridCoord cell = MouseCoord(x, y);
            // Extends the selection while keeping its anchor; OnSelectCell can still refuse a
            // cell.
            if (cell.X >= fixed_cols_ && cell.Y >= fixed_rows_ && (cell.X != col_ || cell.Y != row_))
                move_current(cell.X, cell.Y, false);
            break;
        }
        case Drag::HBar:
        case Drag::VBar: {
            FrameScrollBar& bar = drag_ == Drag::HBar ? hbar_ : vbar_;
            const int pos = bar.DragTo(p);
            // With goThumbTracking the grid scrolls as the thumb moves; otherwise only the thumb
            // moves, and the grid scrolls on release.
            if (options_.Contains(goThumbTracking)) {
                if (drag_ == Drag::HBar)
                    scroll_to(pos, top_row_);
                else
                    scroll_to(left_col_, pos);
            } else {
                bar.SetShownPosition(pos);
                Invalidate();
            }
            break;
        }
        case Drag::None: break;
    }
    TCustomControl::MouseMove(shift, x, y);
}

void TCustomGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (drag_ == Drag::HBar || drag_ == Drag::VBar) {
        const TRect in = ClientInsets();
        FrameScrollBar& bar = drag_ == Drag::HBar ? hbar_ : vbar_;
        // The final position is applied on release in both modes.
        const int pos = bar.DragTo({x + in.Left, y + in.Top});
        bar.EndDrag();
        if (drag_ == Drag::HBar)
            scroll_to(pos, top_row_);
        else
            scroll_to(left_col_, pos);
        Invalidate();
    }
    // Any drag, including sizing or selecting, ends on any button's release.
    drag_ = Drag::None;
    TCustomControl::MouseUp(button, shift, x, y);
}

// --- painting ---------------------------------------------------------------------

void TCustomGrid::PaintFrame(TCanvas& c) {
    TRect r = Rect(0, 0, Width(), Height());
    if (border_style_ == bsSingle) DrawEdge(c, r, Edge::Sunken);
    // The bars are refreshed before they are painted, so they reflect the current counts and
    // scroll position.
    update_scroll_bars();
    hbar_.Paint(c, EnabledInTree());
    vbar_.Paint(c, EnabledInTree());
    // Fills the corner square where the two bars meet, which neither bar covers.
    if (hbar_.Visible() && vbar_.Visible()) {
        c.Brush().SetColor(clBtnFace);
        c.FillRect(
            Rect(vbar_.BoundsRect().Left, hbar_.BoundsRect().Top, vbar_.BoundsRect().Right, hbar_.BoundsRect().Bottom));
    }
}

void TCustomGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
    // The base draws nothing itself; it only calls OnDrawCell, after the default fill.
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

void TCustomGrid::Paint() {
    TCanvas& c = Canvas();
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    // Clears the whole client first, so space past the last cell shows the grid's colour.
    c.FillRect(ClientRect());
    const Axis ax = axis(true), ay = axis(false);
    const TGridRect sel = Selection();
    const bool focused = has_focus();
    const bool editor_up = editor_ && editor_->Visible();
    const bool row_select = options_.Contains(goRowSelect);
    ay.each_shown([&](int row, int y) {
        ax.each_shown([&](int col, int x) {
            const TRect r = Rect(x, y, x + ax.size(col), y + ay.size(row));
            const bool fixed = col < fixed_cols_ || row < fixed_rows_;
            TGridDrawState state;
            const bool current = col == col_ && row == row_;
            // Fixed cells get only gdFixed. The focused current cell stays unselected, so it is
            // drawn in the normal colours with a focus rectangle, unless rows are selected,
            // goDrawFocusSelected is set, or the grid lacks focus.
            if (fixed)
                state <<= gdFixed;
            else if (sel.Contains(col, row) &&
                     (row_select || options_.Contains(goDrawFocusSelected) || !current || !focused))
                state <<= gdSelected;
            if (current && focused && !fixed) state <<= gdFocused;
            // Pen, brush and font are reset before each cell, so whatever OnDrawCell changes does
            // not carry over to the next one.
            c.Pen().SetColor(clBlack);
            c.Pen().SetStyle(psSolid);
            c.Pen().SetWidth(1);
            c.Brush().SetStyle(bsSolid);
            c.Font().Assign(Font());
            if (default_drawing_) {
                c.Brush().SetColor(fixed ? fixed_color_ : state.Contains(gdSelected) ? clHighlight : Color());
                if (state.Contains(gdSelected)) c.Font().SetColor(clHighlightText);
                c.FillRect(r);
            }
            DrawCell(col, row, r, state);
            // OnDrawCell may have left the brush clear; the grid lines below need it solid.
            c.Brush().SetStyle(bsSolid);
            if (default_drawing_ && fixed &&
                (options_.Contains(goFixedVertLine) || options_.Contains(goFixedHorzLine))) {
                TRect e = r;
                Frame3D(c, e, clBtnHighlight, clBtnShadow, 1);
            }
            // No focus rectangle while the editor covers the cell or whole rows are selected.
            if (default_drawing_ && state.Contains(gdFocused) && !row_select && !editor_up) c.DrawFocusRect(r);
            // The cell's grid lines: to its right and below it.
            if (line_width_ > 0) {
                // Lines are drawn after the cell's own drawing, so a handler cannot paint over
                // them. Each cell draws its right and bottom lines, corner included, black for
                // fixed cells and silver for the others.
                const bool vert = options_.Contains(fixed ? goFixedVertLine : goVertLine);
                const bool horz = options_.Contains(fixed ? goFixedHorzLine : goHorzLine);
                c.Brush().SetColor(fixed ? clBlack : clSilver);
                if (vert) c.FillRect(Rect(r.Right, r.Top, r.Right + line_width_, r.Bottom + line_width_));
                if (horz) c.FillRect(Rect(r.Left, r.Bottom, r.Right + line_width_, r.Bottom + line_width_));
            }
        });
    });
}

// --- TStringGrid ------------------------------------------------------------------

TStringGrid::TStringGrid(TComponent* owner) : TCustomGrid(owner) {}

const std::string& TStringGrid::Cells(int col, int row) const {
    // A missing cell gives a shared empty string. A returned reference stays valid only until that
    // cell is set again.
    static const std::string empty;
    auto it = cells_.find({row, col});
    return it == cells_.end() ? empty : it->second;
}

void TStringGrid::SetCells(int col, int row, std::string text) {
    // Only negative indices are refused; a cell beyond the current counts is still stored.
    if (col < 0 || row < 0)
        throw std::out_of_range("TStringGrid::SetCells: cell (" + std::to_string(col) + ", " + std::to_string(row) +
                                ") out of range");
    const std::pair<int, int> key{row, col};
    // An empty text removes the entry, so the map holds only cells that have text; an unchanged
    // text returns without a repaint.
    if (text.empty()) {
        if (cells_.erase(key) == 0) return;
    } else {
        auto [it, inserted] = cells_.try_emplace(key);
        if (!inserted && it->second == text) return;
        it->second = std::move(text);
    }
    Invalidate();
    // The editor shows what code writes into its cell.
    TInplaceEdit* e = InplaceEditor();
    // The text check keeps the editor's own write-through (TextChanged, SetEditText, SetCells)
    // from reloading the editor and resetting its selection while the user types.
    if (e && e->Visible() && col == Col() && row == Row() && e->Text() != Cells(col, row)) e->UpdateContents();
}

std::string TStringGrid::GetEditText(int col, int row) {
    // The stored text, which OnGetEditText may still replace before the editor shows it.
    std::string value = Cells(col, row);
    if (OnGetEditText) OnGetEditText(this, col, row, value);
    return value;
}

void TStringGrid::SetEditText(int col, int row, const std::string& value) {
    // The cell is stored first, so OnSetEditText reads the new text from Cells.
    SetCells(col, row, value);
    TCustomGrid::SetEditText(col, row, value);
}

void TStringGrid::SizeChanged(int old_col_count, int old_row_count) {
    // Only a shrinking count drops cells. Example: rows going from 10 to 5 erase every key with a
    // row of 5 or more, so growing back shows those cells empty.
    const bool fewer_rows = RowCount() < old_row_count, fewer_cols = ColCount() < old_col_count;
    for (auto it = cells_.begin(); it != cells_.end();) {
        if ((fewer_rows && it->first.first >= RowCount()) || (fewer_cols && it->first.second >= ColCount()))
            it = cells_.erase(it);
        else
            ++it;
    }
}

void TStringGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
    if (DefaultDrawing()) {
        const std::string& text = Cells(col, row);
        TCanvas& c = Canvas();
        if (text.find_first_of("\r\n") == std::string::npos) {
            // A single line is drawn clipped to the cell, 2 pixels in from its top left.
            c.TextRect(rect, rect.Left + 2, rect.Top + 2, text);
        } else {
            // A line break in a cell (a two-line heading) starts a second
            // line, never a glyph of its own.
            if (c.Brush().Style() == bsSolid) c.FillRect(rect);
            const TBrushStyle brush = c.Brush().Style();
            c.Brush().SetStyle(bsClear);
            std::string lines = text;
            // CR is dropped so a CR LF pair makes a single break; DT_NOPREFIX draws '&' as itself.
            lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
            TRect r = Rect(rect.Left + 2, rect.Top + 2, rect.Right, rect.Bottom);
            c.DrawText(lines, r, DT_NOPREFIX);
            // The brush style is restored before OnDrawCell, so the handler sees the brush as the
            // grid set it.
            c.Brush().SetStyle(brush);
        }
    }
    // OnDrawCell runs after the default text, so a handler can draw over it.
    TCustomGrid::DrawCell(col, row, rect, state);
}

}  // namespace ui
