/*
 * Finds the French sentence for a run's error code by a linear search of one constant table. The
 * sentences are string literals, so the returned pointer stays valid for the whole program and the
 * caller must not free it.
 */
#include "common/status.h"

namespace {

struct StatusText {
    int code;
    const char* message;
};

// One table for every error a run can end with.
constexpr StatusText kMessages[] = {
    {ERR_INPUT_OPEN, "Erreur d'ouverture du fichier en entrée"},
    {ERR_OUTPUT_OPEN, "Erreur d'ouverture du fichier en sortie"},
    {ERR_WAV_STRUCTURE, "Erreur de structure du fichier .wav"},
    {ERR_WAV_FORMAT, "Erreur : format audio du fichier .wav non pris en charge"},
    {ERR_SAME_EXTENSION, "Erreur : même extension en entrée et en sortie"},
    {ERR_OUTPUT_WRITE, "Erreur d'écriture du fichier en sortie"},
    {ERR_OUTPUT_TOO_LARGE, "Erreur : fichier .k7 trop grand pour être converti en .wav"},
    {ERR_OUT_OF_MEMORY, "Erreur : mémoire insuffisante pour la conversion"},
    {ERR_PREMATURE_END, "Erreur fin prématurée du fichier à convertir"},
    {ERR_NO_VALID_BLOCK, "Erreur aucun bloc valide dans le fichier wav"},
};

} // namespace

const char* status_message(int status) {
    for (const StatusText& entry : kMessages) {
        if (entry.code == status) {
            return entry.message;
        }
    }
    // STATUS_OK ends up here too, and so would a new error code added without its row in the
    // table.
    return nullptr;
}
