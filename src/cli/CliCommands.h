#pragma once

class TCliRegistry;

// Each command file adds its commands here; CliApp.cpp calls every one of them.
void RegisterXmlCommands(TCliRegistry& registry);
void RegisterConfigCommands(TCliRegistry& registry);
void RegisterProfileCommands(TCliRegistry& registry);
void RegisterQueueAddCommand(TCliRegistry& registry);
void RegisterQueueCommands(TCliRegistry& registry);
void RegisterArchiveCommands(TCliRegistry& registry);
void RegisterContactCommands(TCliRegistry& registry);
void RegisterStatsCommands(TCliRegistry& registry);
void RegisterSplitCommand(TCliRegistry& registry);
void RegisterSendCommands(TCliRegistry& registry);
void RegisterAccountCommands(TCliRegistry& registry);
