<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>DatePickerEdit</name>
    <message>
        <source>カレンダー</source>
        <translation>Calendar</translation>
    </message>
    <message>
        <source>%1 (Alt+↓: カレンダー)</source>
        <translation>%1 (Alt+↓: Calendar)</translation>
    </message>
</context>
<context>
    <name>DropDownButton</name>
    <message>
        <source>Alt+↓: メニュー</source>
        <translation>Alt+↓: Menu</translation>
    </message>
</context>
<context>
    <name>JobPropertyDialog</name>
    <message>
        <source>ジョブ設定</source>
        <translation>Job Properties</translation>
    </message>
    <message>
        <source>コメント</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>開始時刻</source>
        <translation>Start Time</translation>
    </message>
    <message>
        <source>終了時刻</source>
        <translation>End Time</translation>
    </message>
    <message>
        <source>時</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>回</source>
        <translation>calls</translation>
    </message>
    <message>
        <source>間隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>呼出待ち時間</source>
        <translation>Answer Time-Out</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>開始時刻 時</source>
        <translation>Start Time Hour</translation>
    </message>
    <message>
        <source>開始時刻 分</source>
        <translation>Start Time Minute</translation>
    </message>
    <message>
        <source>終了時刻 時</source>
        <translation>End Time Hour</translation>
    </message>
    <message>
        <source>終了時刻 分</source>
        <translation>End Time Minute</translation>
    </message>
    <message>
        <source>間隔 分</source>
        <translation>Interval in Minutes</translation>
    </message>
    <message>
        <source>呼出待ち時間 秒</source>
        <translation>Answer Time-Out in Seconds</translation>
    </message>
    <message>
        <source>開始時 間隔 分</source>
        <translation>Opening Interval in Minutes</translation>
    </message>
    <message>
        <source>開始時 回数 回</source>
        <translation>Number of Opening Calls</translation>
    </message>
    <message>
        <source>開始時 間隔</source>
        <translation>Opening Interval</translation>
    </message>
    <message>
        <source>開始時 回数</source>
        <translation>Number of Opening Calls</translation>
    </message>
    <message>
        <source>電話番号リスト</source>
        <translation>Phone Numbers</translation>
    </message>
    <message>
        <source>連絡相手の電話番号を一行一番号で記述してください</source>
        <translation>Enter the callees&apos; phone numbers, one number per line</translation>
    </message>
    <message>
        <source>メインメッセージ</source>
        <translation>Main Message</translation>
    </message>
    <message>
        <source>メインメッセージを記述してください。</source>
        <translation>Enter the main message.</translation>
    </message>
    <message>
        <source>カスタムメッセージ</source>
        <translation>Custom Message</translation>
    </message>
    <message>
        <source>カスタムメッセージ（$0)を記述してください。</source>
        <translation>Enter the custom message ($0).</translation>
    </message>
    <message>
        <source>拡張設定</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>開始時</source>
        <translation>Opening Calls</translation>
    </message>
    <message>
        <source>指定回数まで別間隔で実行する</source>
        <translation>Use a different interval for the first calls</translation>
    </message>
    <message>
        <source>回数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>終了時</source>
        <translation>When the Job Ends</translation>
    </message>
    <message>
        <source>停止時にメール通知をおこなう</source>
        <translation>Send a notice mail when the job stops</translation>
    </message>
    <message>
        <source>メールアドレス</source>
        <translation>Mail Address</translation>
    </message>
    <message>
        <source>追加...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上へ</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下へ</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>メッセージの追加</source>
        <translation>Add Message</translation>
    </message>
    <message>
        <source>音声ファイル...</source>
        <translation>Sound File...</translation>
    </message>
    <message>
        <source>合成音声メッセージ</source>
        <translation>Synthesized Speech Message</translation>
    </message>
    <message>
        <source>登録メッセージ1</source>
        <translation>Registered Message 1</translation>
    </message>
    <message>
        <source>登録メッセージ2</source>
        <translation>Registered Message 2</translation>
    </message>
    <message>
        <source>登録メッセージ3</source>
        <translation>Registered Message 3</translation>
    </message>
    <message>
        <source>登録メッセージ4</source>
        <translation>Registered Message 4</translation>
    </message>
    <message>
        <source>メッセージファイルの選択</source>
        <translation>Choose Message Files</translation>
    </message>
    <message>
        <source>Waveファイル (*.wav);;すべてのファイル (*.*)</source>
        <translation>Wave Files (*.wav);;All Files (*.*)</translation>
    </message>
    <message>
        <source>コメントが空欄です</source>
        <translation>The comment is blank</translation>
    </message>
    <message>
        <source>開始時刻の日付が正しくありません。2005/03/01 の形で入力してください。</source>
        <translation>The start date is not valid. Enter it in the form 2005-03-01.</translation>
    </message>
    <message>
        <source>終了時刻の日付が正しくありません。2005/03/01 の形で入力してください。</source>
        <translation>The end date is not valid. Enter it in the form 2005-03-01.</translation>
    </message>
    <message>
        <source>終了時刻が開始時刻より前です。終了時刻を開始時刻より後にしてください。</source>
        <translation>The end time is before the start time. Set an end time after the start time.</translation>
    </message>
    <message>
        <source>終了時刻（%1）を過ぎています。このまま保存すると、このジョブはコールされずに終了します。
保存しますか?</source>
        <translation>The end time (%1) has passed. If you save the job as it is, it will end without a call.
Save it?</translation>
    </message>
    <message>
        <source>コール予定</source>
        <translation>Planned Calls</translation>
    </message>
    <message>
        <source>今開始した場合の次の5回のコール時刻</source>
        <translation>The times of the next 5 calls if the job were started now</translation>
    </message>
    <message>
        <source>コールなし: 終了時刻を過ぎています</source>
        <translation>No calls: the end time has passed</translation>
    </message>
    <message>
        <source>コールなし: 終了時刻が開始時刻より前です</source>
        <translation>No calls: the end time is before the start time</translation>
    </message>
    <message>
        <source>開始時刻と終了時刻の日付を入力すると表示されます</source>
        <translation>Shown once the start and end dates are entered</translation>
    </message>
    <message>
        <source>日付が正しくありません。2005/03/01 の形で入力すると表示されます</source>
        <translation>A date is not valid. Shown once the dates are entered in the form 2005-03-01</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>開始すると: %1</source>
        <translation>If started: %1</translation>
    </message>
</context>
</TS>
