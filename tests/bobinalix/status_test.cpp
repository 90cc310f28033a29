#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bobinalix/status.h"

using namespace bobinalix;

// Walks every value from STATUS_OK down to the sentinel: each error code has
// its message, and nothing else has one, neither the results that end a run
// without an error nor the values between the codes.
TEST(StatusMessage, EveryCodeUpToTheSentinelHasItsMessage) {
    const std::map<int, std::string> errors = {
        {ERR_INPUT_OPEN, "Erreur d'ouverture du fichier en entrée"},
        {ERR_OUTPUT_OPEN, "Erreur d'ouverture du fichier en sortie"},
        {ERR_WAV_STRUCTURE, "Erreur de structure du fichier .wav"},
        {ERR_SAME_EXTENSION, "Erreur : même extension en entrée et en sortie"},
        {ERR_OUTPUT_WRITE, "Erreur d'écriture du fichier en sortie"},
        {ERR_OUTPUT_TOO_LARGE, "Erreur : fichier .k7 trop grand pour être converti en .wav"},
        {ERR_OUT_OF_MEMORY, "Erreur : mémoire insuffisante pour la conversion"},
        {ERR_WAV_FORMAT, "Erreur : format audio du fichier .wav non pris en charge"},
        {ERR_SAME_FILE, "Erreur : le fichier en sortie est le fichier en entrée"},
        {ERR_OUTPUT_CHANGED, "Erreur : le fichier en sortie a changé pendant la conversion"},
        {ERR_PREMATURE_END, "Erreur fin prématurée du fichier à convertir"},
        {ERR_NO_VALID_BLOCK, "Erreur aucun bloc valide dans le fichier wav"},
    };
    int with_message = 0;
    for (int value = STATUS_OK; value > STATUS_LAST; --value) {
        const char* message = status_message(static_cast<StatusCode>(value));
        const auto error = errors.find(value);
        if (error == errors.end()) {
            EXPECT_EQ(message, nullptr) << value;
            continue;
        }
        ASSERT_NE(message, nullptr) << value;
        EXPECT_EQ(message, error->second) << value;
        ++with_message;
    }
    EXPECT_EQ(with_message, static_cast<int>(errors.size())); // every error lies in the walk
    EXPECT_EQ(status_message(STATUS_LAST), nullptr);
}
