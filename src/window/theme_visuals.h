// The theme as the toolkit sees it, prepared once when the window's
// application is created: stock visuals, the fonts, the language, the logo
// and glow textures.
#pragma once

#include "platform/native_window.h"
#include "window/artwork.h"
#include "window/fonts.h"
#include "window/theme.h"

namespace corvane {

// The toolkit's stock dark or light visuals, following the palette.
void apply_visuals();

// Looks for a Chinese system font under %WINDIR%\Fonts; when one is read,
// adds it to the definitions as the "cjk" fallback. Logs the outcome and
// returns the window's language: Chinese exactly when a font was found.
DisplayLanguage register_cjk_font(FontDefinitions& definitions);

// The logo bitmap closest to the drawn size at this scale, as a mip-mapped
// texture. Logs the choice.
Texture load_logo(CreationContext& context);

// The glow image as a texture.
Texture build_glow(CreationContext& context);

}  // namespace corvane
