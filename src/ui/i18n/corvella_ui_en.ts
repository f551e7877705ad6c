<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>ContentView</name>
    <message numerus="yes">
        <source>Ready · %n source(s) armed</source>
        <translation>
            <numerusform>Ready · %n source armed</numerusform>
            <numerusform>Ready · %n sources armed</numerusform>
        </translation>
    </message>
</context>
</TS>
