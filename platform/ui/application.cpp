/*
 * Holds the process-wide objects of the window layer and routes mouse and key input to controls.
 * The application, screen, mouse and router are each made on first use and never freed. Mouse
 * events go to the control holding the capture if there is one. Otherwise they go to the form
 * under the point, which is only the modal form while one is shown, and then down through its
 * windowed children to the innermost control. Keys go to the focused control of the modal or
 * active form. The Guard stack lets forget() mark a control freed during an event, so each handler
 * checks alive() and stops touching it.
 */
#include "platform/ui/application.h"

#include "platform/os/paths.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/dialogs.h"
#include "platform/ui/display.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/menus.h"

namespace ui {

// --- TApplication ----------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

TApplication& Application() {
    // Never destroyed: forms may outlive static destruction order.
    static TApplication* app = new TApplication();
    return *app;
}

// When OnException is set, it takes the error entirely and no message box is shown. Otherwise the
// box uses the application title, or a fixed caption when the title is empty.
void TApplication::HandleException(const std::exception& e) {
    if (OnException) {
        OnException(this, e);
        return;
    }
    MessageBox(e.what(), title_.empty() ? "Ошибка" : title_, MB_OK | MB_ICONERROR);
}

// A null form is ignored, and so is a form already listed, so FreeReleasedForms deletes each form
// only once.
void TApplication::ReleaseForm(TCustomForm* form) {
    if (form && std::find(released_.begin(), released_.end(), form) == released_.end()) released_.push_back(form);
}

// Each form is popped before it is deleted, so whatever its destructor does to released_ sees a
// list without it. Forms released during a delete are freed too, because the loop runs until the
// list is empty.
void TApplication::FreeReleasedForms() {
    while (!released_.empty()) {
        TCustomForm* f = released_.back();
        released_.pop_back();
        delete f;
    }
}

// Keeps main_form_ and released_ from pointing at a freed form. Without the erase, a released form
// that is freed some other way would be deleted a second time.
void TApplication::form_destroyed(TCustomForm* form) {
    if (main_form_ == form) main_form_ = nullptr;
    released_.erase(std::remove(released_.begin(), released_.end(), form), released_.end());
}

// --- TScreen -------------------------------------------------------------

TScreen& Screen() {
    static TScreen* s = new TScreen();
    return *s;
}

int TScreen::Width() const { return display().ScreenRect().Width(); }
int TScreen::Height() const { return display().ScreenRect().Height(); }
int TScreen::PixelsPerInch() const { return display().PixelsPerInch(); }
TRect TScreen::WorkAreaRect() const { return display().ScreenRect(); }

// The font names are read on the first call only, so later calls return that same list.
const TStrings& TScreen::Fonts() {
    if (!fonts_loaded_) {
        fonts_.Assign(screen_font_names());
        fonts_loaded_ = true;
    }
    return fonts_;
}

void TScreen::SetCursor(TCursor cursor) {
    set_screen_cursor(cursor);
    display().CursorChanged(cursor);
}

// Index 0 is the front form.
TCustomForm* TScreen::Forms(int index) const {
    if (index < 0 || index >= FormCount())
        throw std::out_of_range("TScreen::Forms: index " + std::to_string(index) + " out of range");
    return forms_[static_cast<std::size_t>(index)];
}

TWinControl* TScreen::ActiveControl() const { return active_form_ ? active_form_->ActiveControl() : nullptr; }

// Adding a form twice leaves one entry.
void TScreen::AddForm(TCustomForm* form) {
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(form);
}

void TScreen::RemoveForm(TCustomForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    if (active_form_ == form) active_form_ = nullptr;
}

// Moves the form to index 0 and keeps the order of the others. A form that is not listed is
// ignored.
void TScreen::BringFormToFront(TCustomForm* form) {
    auto it = std::find(forms_.begin(), forms_.end(), form);
    if (it == forms_.end()) return;
    forms_.erase(it);
    forms_.insert(forms_.begin(), form);
}

void TScreen::SetActiveForm(TCustomForm* form) { active_form_ = form; }

TMouse& Mouse() {
    static TMouse* m = new TMouse();
    return *m;
}

// The maximised sizes add 8 to the screen size, so a screen 1024 wide gives 1032. Both axes of
// each scroll bar metric are 16.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXMAXIMIZED: return Screen().Width() + (index == SM_CXMAXIMIZED ? 8 : 0);
        case SM_CYSCREEN:
        case SM_CYMAXIMIZED: return Screen().Height() + (index == SM_CYMAXIMIZED ? 8 : 0);
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB: return 16;
        case SM_CYCAPTION: return kCaptionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        default: return 0;
    }
}

// --- Router ----------------------------------------------------------------

namespace {

// Watches one control through an event: the router forgets a control that
// is freed, and the guard tells the caller to stop touching it.
struct Guard {
    static std::vector<TControl*>& stack() {
        static auto* s = new std::vector<TControl*>();
        return *s;
    }
    // The slot this guard owns. Guards live on the call stack and pop in reverse order, so the
    // slot stays valid for the guard's life.
    std::size_t index;
    explicit Guard(TControl* c) : index(stack().size()) { stack().push_back(c); }
    ~Guard() { stack().pop_back(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // False once forget() has nulled this slot, meaning the control was freed during the event.
    bool alive() const { return stack()[index] != nullptr; }
};

// The first visible modal form, in front-to-back order.
TCustomForm* modal_form() {
    for (int i = 0; i < Screen().FormCount(); ++i) {
        TCustomForm* f = Screen().Forms(i);
        if (f->Visible() && f->Modal()) return f;
    }
    return nullptr;
}

}  // namespace

Router& Router::instance() {
    static Router* r = new Router();
    return *r;
}

// Nulls every guard slot watching the control, not just one, because nested events may guard the
// same control more than once.
void Router::forget(TControl* control) {
    if (capture_ == control) capture_ = nullptr;
    if (hover_ == control) hover_ = nullptr;
    if (pressed_ == control) pressed_ = nullptr;
    if (pointer_form_ == control) pointer_form_ = nullptr;
    for (TControl*& p : Guard::stack())
        if (p == control) p = nullptr;
}

namespace {

// The form's window, or its open pop-up, which a real screen shows as a
// window of its own that may reach beyond the form.
bool form_takes(const TCustomForm* f, TPoint screen) {
    // The pop-up rectangle is in the form's window coordinates. For a form at (100,50), screen
    // point (130,70) is tested as (30,20).
    if (f->BoundsRect().Contains(screen)) return true;
    const TControl* popup = f->Popup();
    return popup && popup->PopupRect().Contains(screen - TPoint{f->Left(), f->Top()});
}

}  // namespace

// While a modal form is shown, a point outside it gives null, so no other form gets the mouse.
// Otherwise pointer_form_ comes first if it is visible and enabled, then the forms from front to
// back.
TCustomForm* Router::form_at(TPoint screen) const {
    if (TCustomForm* m = modal_form()) return form_takes(m, screen) ? m : nullptr;
    if (pointer_form_ && pointer_form_->Visible() && pointer_form_->Enabled() && form_takes(pointer_form_, screen))
        return pointer_form_;
    for (int i = 0; i < Screen().FormCount(); ++i) {
        TCustomForm* f = Screen().Forms(i);
        if (f->Visible() && f->Enabled() && form_takes(f, screen)) return f;
    }
    return nullptr;
}

// A point on the form's frame or caption gives the form itself. At each level q becomes the
// child's client point. For a child at (10,20) with insets of 2 on the left and 2 on top, q
// (15,30) becomes (3,8). A disabled hit gives null, not its parent, unless allow_disabled is set.
TControl* Router::control_at(TPoint screen, bool allow_disabled) const {
    TCustomForm* f = form_at(screen);
    if (!f) return nullptr;
    TControl* c = f;
    TPoint q = f->ScreenToClient(screen);
    if (!f->ClientRect().Contains(q)) return f;
    while (auto* w = dynamic_cast<TWinControl*>(c)) {
        // The frame (a border, a scroll bar) is the control's own, even where
        // a child scrolled out of sight lies behind it.
        if (c != f && !w->ClientRect().Contains(q)) break;
        TControl* child = w->ControlAtPos(q, true);
        if (!child) break;
        const TRect in = child->ClientInsets();
        q = q - TPoint{child->Left() + in.Left, child->Top() + in.Top};
        c = child;
    }
    if (!allow_disabled && !c->EnabledInTree()) return nullptr;
    return c;
}

void Router::mouse_down(TPoint screen, TMouseButton button, TShiftState shift, bool double_click) {
    Mouse().SetCursorPos(screen);
    // A captured control gets the press wherever it is. Activation and pop-up handling only run
    // when nothing holds the capture.
    TControl* target = capture_;
    if (!target) {
        TCustomForm* f = form_at(screen);
        if (!f) return;
        if (!f->Active()) f->Activate();
        if (TControl* popup = f->Popup()) {
            const TPoint local = screen - TPoint{f->Left(), f->Top()};
            const TRect pr = popup->PopupRect();
            if (pr.Contains(local)) {
                popup->PopupMouseDown(local - pr.TopLeft());
                return;
            }
            // A click beside an open pop-up only closes it.
            popup->ClosePopup();
            return;
        }
        target = control_at(screen);
        if (!target) return;
    }
    Guard guard(target);
    // Focusing can run OnExit and OnEnter handlers that free the target, so alive() is checked
    // before going on.
    if (auto* w = dynamic_cast<TWinControl*>(target); w && w->FocusOnClick() && w->CanFocus()) {
        w->SetFocus();
        if (!guard.alive()) return;
    }
    const TPoint local = target->ScreenToClient(screen);
    // The capture is set before MouseDown, so moves and the release follow this control even if
    // they leave it.
    if (target->ControlStyle().Contains(csCaptureMouse)) capture_ = target;
    if (button == mbLeft) shift <<= ssLeft;
    if (button == mbRight) shift <<= ssRight;
    if (button == mbMiddle) shift <<= ssMiddle;
    // pressed_ is cleared so the release after a double click raises no Click.
    if (double_click && target->ControlStyle().Contains(csDoubleClicks)) {
        pressed_ = nullptr;
        target->DblClick();
        if (!guard.alive()) return;
        target->MouseDown(button, shift << ssDouble, local.x, local.y);
        return;
    }
    // Only a left press can lead to Click.
    pressed_ = button == mbLeft ? target : nullptr;
    target->MouseDown(button, shift, local.x, local.y);
}

void Router::mouse_up(TPoint screen, TMouseButton button, TShiftState shift) {
    Mouse().SetCursorPos(screen);
    TControl* target = capture_ ? capture_ : control_at(screen);
    // This fallback is only reached when control_at found no enabled control under the point.
    if (!target && button == mbRight) {
        // A disabled control takes no click, but the right button released
        // over it goes to what holds it, as the system hands a disabled
        // window's mouse to its parent: an empty, disabled list still
        // offers its holder's context menu (to add the first row).
        for (target = control_at(screen, true); target && !target->EnabledInTree();) target = target->Parent();
    }
    // Any release ends the capture.
    capture_ = nullptr;
    if (!target) {
        pressed_ = nullptr;
        return;
    }
    Guard guard(target);
    const TPoint local = target->ScreenToClient(screen);
    target->MouseUp(button, shift, local.x, local.y);
    if (!guard.alive()) return;
    // Click needs a left press and release on the same control, a release inside its client area,
    // csClickEvents, and the control enabled along its parent chain.
    const bool click = button == mbLeft && pressed_ == target && target->ClientRect().Contains(local) &&
                       target->ControlStyle().Contains(csClickEvents) && target->EnabledInTree();
    pressed_ = nullptr;
    if (click) target->Click();
    if (button != mbRight || !guard.alive()) return;
    // A right click pops up the menu of the control or of the nearest parent
    // that has one.
    for (TControl* c = target; c; c = c->Parent())
        if (TPopupMenu* menu = c->PopupMenu()) {
            if (menu->AutoPopup()) {
                menu->SetPopupComponent(c);
                menu->Popup(screen.x, screen.y);
            }
            return;
        }
}

void Router::mouse_wheel(TPoint screen, int delta, TShiftState shift) {
    Mouse().SetCursorPos(screen);
    // An open pop-up takes the turns over it (a long list scrolls) and
    // leaves those beside it unused, as it does a click.
    if (!capture_) {
        if (TCustomForm* f = form_at(screen); f && f->Popup()) {
            TControl* popup = f->Popup();
            if (popup->PopupRect().Contains(screen - TPoint{f->Left(), f->Top()})) {
                Guard guard(popup);
                popup->MouseWheel(shift, delta, screen);
            }
            return;
        }
    }
    TControl* target = capture_ ? capture_ : control_at(screen);
    if (target) {
        // With the capture held, the form of the captured control may have a pop-up open. In that
        // case the turn is dropped.
        if (TCustomForm* f = GetParentForm(target); f && f->Popup()) return;
    }
    // Offers the turn to each parent in turn until one returns true, or until the control is
    // freed.
    for (TControl* c = target; c;) {
        Guard guard(c);
        if (c->MouseWheel(shift, delta, screen) || !guard.alive()) return;
        c = c->Parent();
    }
}

void Router::mouse_leave() {
    // hover_ is cleared before MouseLeave, so a handler that runs input sees no hovered control.
    TControl* old = hover_;
    hover_ = nullptr;
    if (old) old->MouseLeave();
}

void Router::mouse_move(TPoint screen, TShiftState shift) {
    Mouse().SetCursorPos(screen);
    if (!capture_) {
        TCustomForm* f = form_at(screen);
        if (f && f->Popup()) {
            const TPoint local = screen - TPoint{f->Left(), f->Top()};
            const TRect pr = f->Popup()->PopupRect();
            if (pr.Contains(local)) f->Popup()->PopupMouseMove(local - pr.TopLeft());
        }
    }
    TControl* under = control_at(screen);
    if (under != hover_) {
        TControl* old = hover_;
        hover_ = under;
        if (old) old->MouseLeave();
        // MouseLeave may have run input that changed hover_. MouseEnter is only sent while under
        // is still the hovered control.
        if (under && hover_ == under) under->MouseEnter();
    }
    TControl* target = capture_ ? capture_ : under;
    if (!target) return;
    const TPoint local = target->ScreenToClient(screen);
    target->MouseMove(shift, local.x, local.y);
}

namespace {

// form is set even when the result is null. A focused control that cannot take the focus yields
// the form itself.
TWinControl* key_target(TCustomForm*& form) {
    form = Screen().ActiveForm();
    if (TCustomForm* m = modal_form()) form = m;
    if (!form || !form->Visible()) return nullptr;
    TWinControl* t = form->ActiveControl();
    if (!t || !t->CanFocus()) t = form;
    return t;
}

}  // namespace

namespace {

// A function-local static, reached only through set_help_handler and key_down.
HelpHandler& help_handler() {
    static HelpHandler handler;
    return handler;
}

// The help topic of the control or of its nearest parent that has one.
std::string help_topic_of(TControl* control) {
    for (; control; control = control->Parent())
        if (!control->HelpKeyword().empty()) return control->HelpKeyword();
    return {};
}

}  // namespace

HelpHandler set_help_handler(HelpHandler handler) {
    // The old handler is moved out before the new one is stored, so the caller gets it back.
    HelpHandler old = std::move(help_handler());
    help_handler() = std::move(handler);
    return old;
}

bool Router::key_down(TKey key, TShiftState shift) {
    TCustomForm* form = nullptr;
    TWinControl* target = key_target(form);
    if (!target) return true;
    // An open menu takes every key.
    if (TControl* popup = form->Popup(); popup && popup != target && popup->PopupKeyDown(key, shift)) return true;
    Guard guard(target);
    // Menu shortcuts come before the control's own keys, unless the control
    // wants the key for itself (an in-place text editor).
    if (!target->WantsKey(key, shift) && form->IsShortCut(key, shift)) return true;
    if (!guard.alive()) return true;
    // KeyPreview lets the form see the key first. If OnKeyDown sets key to 0, the control never
    // gets it.
    if (form->KeyPreview() && target != form && form->OnKeyDown) {
        form->OnKeyDown(form, key, shift);
        if (key == 0 || !guard.alive()) return true;
    }
    target->KeyDown(key, shift);
    // Help is only shown when KeyDown left F1 untaken.
    if (key == VK_F1 && guard.alive()) {
        const std::string topic = help_topic_of(target);
        if (!topic.empty() && help_handler()) {
            // A copy: the handler may show a message box, whose loop may
            // set another handler.
            const HelpHandler show = help_handler();
            show(topic);
            return true;
        }
    }
    // true when some handler cleared the key, so no character follows.
    return key == 0;
}

void Router::key_up(TKey key, TShiftState shift) {
    TCustomForm* form = nullptr;
    TWinControl* target = key_target(form);
    if (!target) return;
    Guard guard(target);
    // KeyUp follows the same preview rule as key_down, but there is no popup, shortcut or help
    // step.
    if (form->KeyPreview() && target != form && form->OnKeyUp) {
        form->OnKeyUp(form, key, shift);
        if (key == 0 || !guard.alive()) return;
    }
    target->KeyUp(key, shift);
}

void Router::key_press(char32_t ch) {
    TCustomForm* form = nullptr;
    TWinControl* target = key_target(form);
    if (!target) return;
    Guard guard(target);
    // Setting ch to 0 in OnKeyPress keeps the character from the control.
    if (form->KeyPreview() && target != form && form->OnKeyPress) {
        form->OnKeyPress(form, ch);
        if (ch == 0 || !guard.alive()) return;
    }
    target->KeyPress(ch);
}

}  // namespace ui
