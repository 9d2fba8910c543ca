// The mixer calls of the client's shared audio code, for the browser build:
// sound effects and music through the page's audio, which the browser lets
// start only after the player's first key press. The page has no
// synthesiser: web/build.sh renders each MIDI tune with its sound font to an
// Ogg Vorbis file beside the page, which Mix_LoadMUS stands for.
#pragma once

#include "SDL.h"

struct Mix_Chunk;
struct Mix_Music;

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunksize);
void Mix_CloseAudio();
Mix_Chunk* Mix_LoadWAV_RW(SDL_RWops* src, int freesrc);
void Mix_FreeChunk(Mix_Chunk* chunk);
int Mix_PlayChannelTimed(int channel, Mix_Chunk* chunk, int loops, int ticks);
Mix_Music* Mix_LoadMUS(const char* file);
void Mix_FreeMusic(Mix_Music* music);
int Mix_PlayMusic(Mix_Music* music, int loops);
int Mix_HaltMusic();
int Mix_SetSoundFonts(const char* paths);
const char* Mix_GetSoundFonts();
