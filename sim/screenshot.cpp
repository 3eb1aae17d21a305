#include "sim/screenshot.h"

#include <png.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifdef KV_HAVE_SDL2
#include <SDL.h>
#include <dlfcn.h>
#endif

using platform::Display;
using platform::kFrameWidth;
using platform::kShownLines;

// libpng reports errors by longjmp: the frame that sets the jump holds no
// C++ object whose state a jump could leave half-made.
static bool EncodePng(FILE* f, const uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kFrameWidth, kShownLines, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kShownLines; ++y) png_write_row(png, rgb + y * kFrameWidth * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WriteScreenshotPng(const Display& display, const char* path, std::string& error) {
    std::vector<uint8_t> rgb(kFrameWidth * kShownLines * 3);
    display.ShownRgb(rgb.data());
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    if (!EncodePng(f, rgb.data())) {
        std::fclose(f);
        error = std::string("cannot encode ") + path;
        return false;
    }
    if (std::fclose(f) != 0) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

ControlInput WindowKeyInput(WindowKey key, bool down, bool repeat) {
    int32_t button = 0;
    switch (key) {
    case WindowKey::F1: button = 1; break;
    case WindowKey::F2: button = 2; break;
    case WindowKey::F3: button = 3; break;
    case WindowKey::F4: button = 4; break;
    case WindowKey::F5: button = 5; break;
    case WindowKey::F6:
    case WindowKey::Enter: button = 6; break;
    case WindowKey::Plus: return down ? ControlInput{ControlInput::Knob, 1} : ControlInput{};
    case WindowKey::Minus: return down ? ControlInput{ControlInput::Knob, -1} : ControlInput{};
    case WindowKey::Other: return {};
    }
    if (!down) return {ControlInput::Release, button};
    return repeat ? ControlInput{} : ControlInput{ControlInput::Press, button};
}

ControlInput WindowWheelInput(int32_t clicks) {
    return clicks == 0 ? ControlInput{} : ControlInput{ControlInput::Knob, clicks};
}

#ifdef KV_HAVE_SDL2
static WindowKey KeyOf(SDL_Keycode code) {
    switch (code) {
    case SDLK_F1: return WindowKey::F1;
    case SDLK_F2: return WindowKey::F2;
    case SDLK_F3: return WindowKey::F3;
    case SDLK_F4: return WindowKey::F4;
    case SDLK_F5: return WindowKey::F5;
    case SDLK_F6: return WindowKey::F6;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return WindowKey::Enter;
    case SDLK_PLUS:
    case SDLK_EQUALS:      // + without shift on most layouts
    case SDLK_KP_PLUS: return WindowKey::Plus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return WindowKey::Minus;
    default: return WindowKey::Other;
    }
}

static ControlInput InputOf(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return WindowKeyInput(KeyOf(e.key.keysym.sym), e.type == SDL_KEYDOWN, e.key.repeat != 0);
    case SDL_MOUSEWHEEL: {
        const int32_t clicks = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        return WindowWheelInput(clicks);
    }
    default:
        return {};
    }
}

// A window destroyed from outside (not closed through the window manager)
// makes the X server refuse SDL's next request on it, and Xlib's own handler
// would end the program there. The error is taken as the window's close.
static volatile int s_xWindowGone = 0;

static int OnXError(void*, void*) {
    s_xWindowGone = 1;
    return 0;
}

using XErrorHandler = int (*)(void*, void*);
static XErrorHandler (*s_setXErrorHandler)(XErrorHandler) = nullptr;

// SDL sets handlers of its own around some calls and puts back the one it
// found, so ours is set again before each use of the window.
static void CatchXErrors() {
    if (s_setXErrorHandler) s_setXErrorHandler(OnXError);
}

static void FindXErrorHandlerSetter() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);   // the one SDL already uses
    if (!x11) return;
    s_setXErrorHandler = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    dlclose(x11);   // SDL keeps it loaded
}

// The page is copied into the window's own pixel buffer by this thread and
// handed to the X server, with no GL renderer: a GL renderer's worker
// threads would go on drawing into a window destroyed from outside, and
// crash the program, whatever this thread checks first. (SDL backs the
// buffer with a renderer of its own unless told not to; other video drivers
// have no buffer but that one.)
bool HostWindow::Open() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    static std::vector<uint8_t> rgb(kFrameWidth * kShownLines * 3);
    SDL_Window* w = SDL_CreateWindow("KV-5100", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kFrameWidth,
                                     kShownLines, SDL_WINDOW_RESIZABLE);
    SDL_Surface* page = w ? SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), kFrameWidth, kShownLines, 24,
                                                               kFrameWidth * 3, SDL_PIXELFORMAT_RGB24) : nullptr;
    if (!page || !SDL_GetWindowSurface(w)) {
        if (page) SDL_FreeSurface(page);
        if (w) SDL_DestroyWindow(w);
        SDL_Quit();
        return false;
    }
    FindXErrorHandlerSetter();
    window_ = w;
    page_ = page;
    return true;
}

// The page scaled to fit the window whole, centred, the rest black.
static SDL_Rect FitPage(int width, int height) {
    SDL_Rect r{0, 0, width, height};
    if (static_cast<int64_t>(width) * kShownLines > static_cast<int64_t>(height) * kFrameWidth)
        r.w = static_cast<int>(static_cast<int64_t>(height) * kFrameWidth / kShownLines);
    else
        r.h = static_cast<int>(static_cast<int64_t>(width) * kShownLines / kFrameWidth);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

bool HostWindow::Update(const Display& display, std::vector<ControlInput>& input) {
    if (!window_) return true;
    CatchXErrors();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT || s_xWindowGone) return false;
        const ControlInput in = InputOf(e);
        if (in.kind != ControlInput::None) input.push_back(in);
    }
    if (s_xWindowGone) return false;
    auto* w = static_cast<SDL_Window*>(window_);
    auto* page = static_cast<SDL_Surface*>(page_);
    display.ShownRgb(static_cast<uint8_t*>(page->pixels));
    SDL_Surface* screen = SDL_GetWindowSurface(w);   // made anew after a resize
    if (!screen) return !s_xWindowGone;
    SDL_Rect fit = FitPage(screen->w, screen->h);
    if (fit.w != screen->w || fit.h != screen->h) SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    if (fit.w == kFrameWidth && fit.h == kShownLines) SDL_BlitSurface(page, nullptr, screen, &fit);
    else SDL_BlitScaled(page, nullptr, screen, &fit);
    SDL_UpdateWindowSurface(w);
    return !s_xWindowGone;
}

void HostWindow::Close() {
    if (!window_) return;
    SDL_FreeSurface(static_cast<SDL_Surface*>(page_));
    // A window that is gone is left as it is: SDL_Quit puts Xlib's handler
    // back before it closes the display, and the refusals of the destroy
    // requests would then end the program.
    if (!s_xWindowGone) {
        SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
        SDL_Quit();
        s_setXErrorHandler = nullptr;
    }
    window_ = page_ = nullptr;
}
#else
bool HostWindow::Open() { return false; }
bool HostWindow::Update(const Display&, std::vector<ControlInput>&) { return true; }
void HostWindow::Close() {}
#endif
