// The page's script and style sheet, catalogue.js and catalogue.css as they
// stand in the source tree, embedded at build time.
#ifndef KZR_CATALOGUE_CATALOGUE_ASSETS_H
#define KZR_CATALOGUE_CATALOGUE_ASSETS_H

#include <string_view>

namespace catalogue {

extern const std::string_view catalogue_script;
extern const std::string_view catalogue_style;

}  // namespace catalogue

#endif  // KZR_CATALOGUE_CATALOGUE_ASSETS_H
