// Linguistic engine library.
namespace engine {
int library_version() { return 1; }
}
